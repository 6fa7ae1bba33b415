#pragma once

#include "platform/linux/hubwhisperruntime.h"

// The hub runtime with the processor question answered by the test: the real download against
// a local hub, as on a processor where Whisper runs (`runs`) or does not.
class FakeWhisperRuntime : public HubWhisperRuntime
{
public:
    using HubWhisperRuntime::HubWhisperRuntime;

    bool runs = false;
    bool runsOnThisProcessor() const override
    {
        return runs;
    }
};
