; The installer the end-to-end test and the coverage figures run: three pages of a real
; wizard, and a file written into the folder chosen.
Unicode true
Name "Accinspect Sample"
OutFile "sample-setup.exe"
InstallDir "C:\AccinspectSample"
RequestExecutionLevel user
AutoCloseWindow true
Page directory
Page components
Page instfiles
Section "Sample files"
  SetOutPath "$INSTDIR"
  FileOpen $0 "$INSTDIR\installed.txt" w
  FileWrite $0 "installed"
  FileClose $0
SectionEnd
