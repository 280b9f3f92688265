#include "platform/Keyboard.h"

#include "platform/Clock.h"

namespace {

// The BIOS ring buffer: 16 slots of which 15 hold keys, so "full" and "empty" differ.
BiosKey ring[KeyBufferSize + 1];
int head = 0;
int tail = 0;

int Next(int i) { return (i + 1) % (KeyBufferSize + 1); }

void Poll()
{
    const Backend* backend = CurrentBackend();
    if (backend != nullptr && backend->poll_input != nullptr) backend->poll_input();
}

void WaitUntilKey()
{
    Poll();
    while (head == tail) {
        const Backend* backend = CurrentBackend();
        if (backend == nullptr) return;
        backend->wait_input();
        CheckEndRequest();
    }
}

}  // namespace

void ResetKeyboard() { head = tail = 0; }

bool BiosPushKey(BiosKey key)
{
    if (Next(tail) == head) return false;
    ring[tail] = key;
    tail = Next(tail);
    return true;
}

bool BiosKeyWaiting()
{
    Poll();
    CheckEndRequest();
    return head != tail;
}

BiosKey BiosReadKey()
{
    WaitUntilKey();
    if (head == tail) return BiosKey{};
    const BiosKey key = ring[head];
    head = Next(head);
    return key;
}

void BiosWaitKey() { WaitUntilKey(); }

void DosFlushKeyboard()
{
    Poll();
    head = tail;
}

int BiosKeysWaiting() { return (tail - head + KeyBufferSize + 1) % (KeyBufferSize + 1); }
