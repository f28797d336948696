#include "output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "record.h"
#include "record_files.h"
#include "format.h"
#include "text.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStandardOutputName = "стандартный вывод";

bool same_file(const struct stat& one, const struct stat& other) { return one.st_dev == other.st_dev && one.st_ino == other.st_ino; }

// Whether two paths name one file: the same file on disk, or, where neither is there,
// the same name in the same folder.
bool same_place(const fs::path& one, const fs::path& other) {
    struct stat first {}, second {};
    const bool first_there = stat(one.c_str(), &first) == 0, second_there = stat(other.c_str(), &second) == 0;
    if (first_there || second_there) return first_there && second_there && same_file(first, second);
    if (one.filename() != other.filename()) return false;
    const fs::path one_folder = one.parent_path().empty() ? "." : one.parent_path();
    const fs::path other_folder = other.parent_path().empty() ? "." : other.parent_path();
    return stat(one_folder.c_str(), &first) == 0 && stat(other_folder.c_str(), &second) == 0 && same_file(first, second);
}

// The file a path leads to, its links followed as far as they lead.
fs::path target_of(const std::string& path) {
    std::error_code failed;
    const fs::path target = fs::weakly_canonical(path, failed);
    return failed ? fs::path(path) : target;
}

std::string shown_name(const std::string& path) { return path == kStandardOutput ? kStandardOutputName : path; }

// False with errno set if a write fails.
bool write_all(int fd, const std::string& contents) {
    for (std::size_t done = 0; done < contents.size();) {
        const ssize_t written = ::write(fd, contents.data() + done, contents.size() - done);
        if (written < 0 && errno != EINTR) return false;
        if (written > 0) done += static_cast<std::size_t>(written);
    }
    return true;
}

// A file made by a command is readable as the user's umask allows, as one made by
// the shell's redirection would be; one replaced keeps its mode.
mode_t mode_for(const fs::path& target) {
    struct stat status {};
    if (stat(target.c_str(), &status) == 0) return status.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The folder's new entry made durable too, where the file system allows it.
void sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// A device or a pipe named as the output (/dev/stdout, a FIFO) is written as it is:
// it holds no file to keep.
bool write_stream(const fs::path& target, const std::string& contents, int& error_number) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write_all(fd, contents);
    error_number = written ? 0 : errno;
    if (fd >= 0 && close(fd) != 0 && written) error_number = errno;
    return error_number == 0;
}

bool write_standard_output(const std::string& contents, int& error_number) {
    const bool written = write_all(STDOUT_FILENO, contents);
    error_number = written ? 0 : errno;
    return written;
}

bool write_whole(const std::string& path, const std::string& contents, int& error_number) {
    const fs::path target = target_of(path);
    struct stat status {};
    if (stat(target.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode))
        return write_stream(target, contents, error_number);
    const fs::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error_number = errno;
        return false;
    }
    const bool complete = fchmod(fd, mode_for(target)) == 0 && write_all(fd, contents) && fsync(fd) == 0;
    error_number = complete ? 0 : errno;
    const bool closed = close(fd) == 0;
    if (complete && closed && rename(temporary.c_str(), target.c_str()) == 0) {
        sync_folder(folder);
        return true;
    }
    if (complete) error_number = errno;  // of the close or the rename
    unlink(temporary.c_str());
    return false;
}

}  // namespace

std::string reason(int error_number) {
    switch (error_number) {
    case ENOENT: return "нет такой папки или файла";
    case ENOTDIR: return "это не папка";
    case EISDIR: return "это папка";
    case EACCES: case EPERM: return "нет доступа";
    case ENOSPC: return "диск заполнен";
    case EDQUOT: return "исчерпана квота диска";
    case EFBIG: return "файл больше разрешённого размера";
    case EROFS: return "файловая система только для чтения";
    case EIO: return "ошибка чтения или записи на диске";
    case EPIPE: return "читающая программа закрыла канал";
    case EBADF: return "он закрыт";
    case ENAMETOOLONG: return "слишком длинное имя";
    case ELOOP: return "символические ссылки идут по кругу";
    default: return "системная ошибка " + std::to_string(error_number);
    }
}

void InUse::add_record(const std::string& path) {
    if (record::on_server(path)) return;  // no file of it here
    files_.push_back({path, "запись попыток", path});
    for (const char* suffix : record::kCompanionSuffixes) files_.push_back({path + suffix, "файл записи попыток", path});
}

void InUse::add_material(const std::string& folder) {
    for (const char* name : {format::kQuestionFile, format::kAnswerFile, format::kPictureFile})
        files_.push_back({(fs::path(folder) / name).string(), "файл вопросов", (fs::path(folder) / name).string()});
}

std::string InUse::clash(const std::string& path) const {
    struct stat output {};
    const bool standard_output = path == kStandardOutput;
    // Standard output is the file the shell opened for it, if it is a file.
    if (standard_output && (fstat(STDOUT_FILENO, &output) != 0 || !S_ISREG(output.st_mode))) return {};
    for (const File& file : files_) {
        struct stat in_use {};
        const bool same = standard_output ? stat(file.path.c_str(), &in_use) == 0 && same_file(output, in_use)
                                          : same_place(target_of(path), file.path);
        if (same)
            return shown_name(path) + " — это " + file.what + " " + file.whose + ": команда не пишет поверх того, что читает";
    }
    return {};
}

bool write_outputs(const Request& request, const InUse& in_use, const std::vector<Output>& outputs) {
    for (const Output& output : outputs)
        if (const std::string why = in_use.clash(output.path); !why.empty()) {
            request.fail(why);
            return false;
        }
    for (const Output& output : outputs) {
        int error_number = 0;
        const bool written = output.path == kStandardOutput ? write_standard_output(output.contents, error_number)
                                                            : write_whole(output.path, output.contents, error_number);
        if (!written) {
            request.fail(shown_name(output.path) + ": нельзя записать: " + reason(error_number));
            return false;
        }
    }
    return true;
}

bool print(const std::string& who, const std::string& text) {
    int error_number = 0;
    if (write_standard_output(text, error_number)) return true;
    std::fprintf(stderr, "%s: %s: нельзя записать: %s\n", who.c_str(), kStandardOutputName, reason(error_number).c_str());
    return false;
}

}  // namespace commands
