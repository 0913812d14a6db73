// Records alive in all tree views of the process: what a rebuild or a close must bring back
// down. Counted through the views' record hook from the start of the program.
#pragma once

long LiveRecords();
