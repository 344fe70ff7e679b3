// The layout of a question: eight coordinates x1 y1 x2 y2 x3 y3 x4 y4 (the
// points A, B, C, D) and the four differences the rules form from them.
// One table for the reader, the decision, every kernel, the explanation and
// the messages.
#ifndef PARALLEL_LINES_QUESTION_HPP
#define PARALLEL_LINES_QUESTION_HPP

namespace parallel_lines {

// A question's coordinates, read in this order.
inline constexpr int coordinate_count = 8;

// The coordinates' names, in reading order.
inline constexpr const char* coordinate_names[8] = {"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4"};

// The differences ux, uy, vx, vy: the coordinates each subtracts (minuend,
// subtrahend), and how messages write it.
inline constexpr unsigned difference_operands[4][2] = {{2, 0}, {3, 1}, {6, 4}, {7, 5}};
inline constexpr const char* difference_names[4] = {"x2 - x1", "y2 - y1", "x4 - x3", "y4 - y3"};

}  // namespace parallel_lines

#endif
