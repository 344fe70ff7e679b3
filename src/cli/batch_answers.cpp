// --batch's answers and the reading that feeds them (batch_answers.hpp).
#include "cli/batch_answers.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cli/standard_streams.hpp"
#include "reader/reader.hpp"

namespace parallel_lines {

// Writes the pending answers; false with errno set on failure.
bool flush(pending_output& out) {
    const bool written = write_all(standard_output, out.data, out.size);
    out.size = 0;
    return written;
}

namespace {

answer_settings settings_of(const options& o, const decision_kernel& decide) {
    answer_settings settings;
    settings.kernel = &decide;
    settings.explain = o.explain;
    settings.keep_going = o.keep_going;
    return settings;
}

}  // namespace

answer_writer::answer_writer(const options& o, const decision_kernel& decide, pending_output& out)
    : answering_sink(settings_of(o, decide)), out_(out) {}

// A block's answers are copied where they fit among those pending, else
// written as they lie, after those.
bool answer_writer::write_text(const char* data, std::size_t size) {
    if (sizeof out_.data - out_.size >= size) {
        std::memcpy(out_.data + out_.size, data, size);
        out_.size += size;
        return true;
    }
    if (!flush(out_)) return false;
    if (size >= sizeof out_.data / 2) return write_all(standard_output, data, size);
    std::memcpy(out_.data, data, size);
    out_.size = size;
    return true;
}

bool answer_writer::emit(const answer_text& text) {
    if (status_ != 0) return false;
    std::size_t done = 0;
    for (const answer_note& note : text.notes) {
        // The answers before it, out, then the message.
        if (!write_text(text.data() + done, note.offset - done) || !flush(out_)) {
            status_ = fail_to_write();
            return false;
        }
        done = note.offset;
        text_line line = input_message();
        line << note.message.view();
        const int exit_status = fail(line);
        if (note.stops) {
            status_ = exit_status;
            return false;
        }
        any_refused_ = true;
    }
    if (!write_text(text.data() + done, text.size() - done)) {
        status_ = fail_to_write();
        return false;
    }
    return true;
}

bool answer_writer::idle() {
    if (out_.size == 0 || flush(out_)) return true;
    status_ = fail_to_write();
    return false;
}

// Reads every question of standard input through the pipeline on `jobs`
// threads and hands them to the writer.  Returns how reading ended.
batch_outcome read_batch_input(const options& o, int jobs, answer_writer& writer) {
    const bool regular_file = reads_never_wait();
    input_descriptor source(regular_file);
    const long long start = start_of_rereadable_input(regular_file);
    pipeline_settings settings;
    settings.jobs = jobs;
    settings.count_lines = start < 0;
    settings.separator = o.separator;
    settings.header = o.header;
    settings.keep_going = o.keep_going;
    // The threads' rooms serve every file in turn, and the process ends
    // with them: the system takes them back faster than freeing would.
    static pipeline_memory& rooms = *new pipeline_memory;
    settings.memory = &rooms;
    // Explanations are a hundred times the answers' text: smaller blocks
    // keep the memory of those in flight as small.
    if (o.explain) settings.block_size /= 16;
    // Tests make blocks small, so that their boundaries fall everywhere.
    if (const char* const size = std::getenv("PARALLEL_LINES_TEST_BLOCK_SIZE")) {
        constexpr unsigned long long most = 1U << 30;
        const unsigned long long bytes = std::strtoull(size, nullptr, 10);
        settings.block_size = static_cast<std::size_t>(std::clamp(bytes, 1ULL, most));
    }
    batch_outcome end = run_batch_pipeline(source, writer, settings);
    if (end.how == batch_end::refused && refuses_a_token(end.failure) && start >= 0) {
        end.line = line_of_refused_token(end.failure, start, end.offset);
    }
    return end;
}

}  // namespace parallel_lines
