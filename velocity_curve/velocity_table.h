// The velocity table: the outgoing velocity for each incoming one, built from
// a shape text.
#pragma once

#include <cstdint>

namespace tamsel {

constexpr int32_t VELOCITY_TABLE_ENTRIES = 128;

// Rewrites entries 0..127 of `table` from the shape text (null reads as
// empty): zero first, then every segment between consecutive points that
// runs forward, evaluated with a single-precision reciprocal and truncated.
// Entries keep whatever values the points give, also outside 0..127.
void FillVelocityTable(const char* shape, int32_t* table);

}  // namespace tamsel
