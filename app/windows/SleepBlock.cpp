// Windows keeps the system awake while a thread says it needs it (SetThreadExecutionState). The request belongs to
// the thread that made it: the block is held and released on that one thread, and it ends with the thread. The
// system answers at once, so no request is ever on its way.
#include "app/SleepBlock.h"

#include <windows.h>

void CSleepBlock::Hold(const char*, const char*)
{
    if (!IsHeld() && SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED))
        m_handle = 0;
}

void CSleepBlock::Release()
{
    if (!IsHeld())
        return;
    SetThreadExecutionState(ES_CONTINUOUS);
    m_handle = -1;
}

void CSleepBlock::DeliverAnswers() {}
