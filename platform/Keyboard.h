// The BIOS keyboard: the 15-key type-ahead buffer of character/scan-code pairs, read by interrupt 16h
// and flushed by DOS function 0Ch. Back-ends put keys in; the programs take them out.
#pragma once

#include <cstdint>

struct BiosKey {
    uint8_t character = 0;  // 0 for an extended key
    uint8_t scan = 0;
    bool operator==(const BiosKey&) const = default;
};

constexpr int KeyBufferSize = 15;

void ResetKeyboard();

// Back-ends: false when the buffer is full and the key is lost, as on the PC.
bool BiosPushKey(BiosKey key);

bool BiosKeyWaiting();   // interrupt 16h, function 01h: a key waits; it stays in the buffer
BiosKey BiosReadKey();   // interrupt 16h, function 00h: waits for a key and takes it
void BiosWaitKey();      // waits until a key is waiting, without reading it
void DosFlushKeyboard(); // interrupt 21h, function 0Ch with AL = 0: discards every waiting key
int BiosKeysWaiting();   // how many keys the buffer holds
