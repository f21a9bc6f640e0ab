// Starting and stopping the listener, and handing out its events.
#include "Commands.h"

using namespace korvanet;

extern "C" {

KORVANET_API int KORVANET_CALL QRT_startListener(void)
{
    return NoThrow(QRT_ERR_SEND, [] { return Context().StartListener(); });
}

KORVANET_API int KORVANET_CALL QRT_stopListener(void)
{
    return RunGroup1([&] {
        Context().StopListener();
        return 0;
    });
}

KORVANET_API int KORVANET_CALL QRT_Listener(BusEvent* event)
{
    return RunGroup1([&] {
        CBusContext& c = Context();
        // A stopped listener is reported before the event pointer is checked.
        if (!c.ListenerRunning())
            return static_cast<int>(QRT_ERR_LISTENER_STOPPED);
        if (!event)
            Fail(QRT_ERR_GROUP1_ARGUMENT);
        QueuedFrame frame;
        // A nonzero return means no frame was queued.
        if (c.eventQueue.PopFront(frame) != 0)
            return static_cast<int>(QRT_ERR_QUEUE_EMPTY);
        const uint8_t* q = frame.bytes;
        // This frame is caught before ParseEvent, so it is reported with uidLength 0 instead of
        // being parsed.
        if (frame.length >= 5 && q[3] == 0x41 && q[4] == 0x80) {
            // A tag report without a tag.
            event->kind = EVENT_TAG_REPORT;
            event->uidLength = 0;
            return 0;
        }
        // The frame has already been popped, so a frame that ParseEvent rejects is dropped and
        // reported like an empty queue.
        if (!ParseEvent(q, frame.length, event))
            return static_cast<int>(QRT_ERR_QUEUE_EMPTY);
        return 0;
    });
}

}  // extern "C"
