#pragma once
// The files a command or a request has read, taken where they are read:
// every read through `read_file_bytes` (and so `read_text_file`), every
// file a cache answers for in place of reading it, every folder whose
// listing is read. A build depends on exactly these; a list kept beside the
// reading, key by key, would miss whatever a new key names.
//
// A record takes the reads of its thread while a `RecordingReads` for it is
// alive; nested recordings each take them all. Reads on other threads, and
// reads while nothing records, are noted nowhere.

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/path_resolver.hpp"

namespace qenc::files {

// The files read, each once (by its path as the reader was given it), in
// the order they were first read.
class ReadRecord {
public:
    void add(const std::filesystem::path& path);
    const std::vector<std::filesystem::path>& files() const { return files_; }
    // Each file in the form `paths` resolves it to (canonical when it
    // exists), in the order read; two paths that resolve alike are kept once.
    std::vector<std::filesystem::path> resolved(const PathResolver& paths) const;

private:
    std::vector<std::filesystem::path> files_;
    std::unordered_set<std::string> seen_;
};

// Records the reads of the current thread into `record` while it lives.
class RecordingReads {
public:
    explicit RecordingReads(ReadRecord& record);
    ~RecordingReads();
    RecordingReads(const RecordingReads&) = delete;
    RecordingReads& operator=(const RecordingReads&) = delete;

private:
    friend void note_read(const std::filesystem::path& path);
    ReadRecord& record_;
    RecordingReads* outer_;
};

// `path` was read: its bytes, or what a cache keeps of them, or its
// listing. Every record of the thread takes it.
void note_read(const std::filesystem::path& path);

}  // namespace qenc::files
