#pragma once
// CStillFrame: what a player kept of the frame on screen for a still drawn with the burn-in items:
// the family's own camera data, which the player takes and only the family's still layer reads.

class CStillFrame {
public:
    virtual ~CStillFrame() = default;
};
