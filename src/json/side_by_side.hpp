#pragma once

#include <cstddef>
#include <functional>

namespace vorna::json {

// The processors this process may run on: its affinity mask, which a desktop's or a test's
// `taskset` narrows below the machine's count; at least one.
std::size_t usable_processors();

// How many pieces a job of `units` is best split into to run side by side: one for every
// `min_units` (below that a piece costs more to hand to a thread than it saves), at most
// `max_pieces` and no more than the usable processors, at least one.
std::size_t pieces_for(std::size_t units, std::size_t min_units, std::size_t max_pieces);

// Where piece k of `units` split into `pieces` about equal pieces starts (k == pieces: the end).
inline std::size_t piece_start(std::size_t units, std::size_t pieces, std::size_t k) { return units * k / pieces; }

// Runs `piece(k)` for every k below `pieces`, the first on this thread and the others on
// threads of their own (on this one, should a thread not start), and returns when all have
// ended. The first exception a piece threw is thrown on from here.
void run_side_by_side(std::size_t pieces, const std::function<void(std::size_t)>& piece);

}  // namespace vorna::json
