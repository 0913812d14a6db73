// accdump's side of the walk inside the target (--in-process): the agent's hook set on the
// window's thread, a pipe that is ours alone, and the replay of the agent's records into the
// dump's tree, so every command goes on exactly as after the walk across processes.
#pragma once

#include "session.h"

#include <functional>
#include <string>

// The agent of this build's bitness, as it lies beside accdump: its name carries the
// version, since a program keeps a loaded agent until it ends.
std::wstring AgentFileName(bool is64);

// How long the agent may take to connect once asked.
inline constexpr DWORD kAgentConnectMs = 1000;

// Walks wnd inside its process where the agent can run there; where not (no agent for its
// bitness, a console, a hook refused, no answer within kAgentConnectMs, a fault met inside
// the target) note says why, and across walks, or goes on walking, across processes.
TAccWalkResult WalkInProcess(HWND wnd, TDumpTree& tree, TAccWalkHost& host,
                             const TDumpWalker& across,
                             const std::function<void(const std::wstring&)>& note);

// The benchmark's floor: the agent's walk of wnd in the target without records, transfer or
// writing; inTarget gets its time there. False with why where the agent could not walk.
bool AgentBareWalk(HWND wnd, double& inTarget, std::wstring& why);
