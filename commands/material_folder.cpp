#include "material_folder.h"

#include <dirent.h>

#include <cerrno>
#include <filesystem>

#include "format.h"
#include "output.h"

namespace commands {
namespace {

namespace fs = std::filesystem;

bool has_any_data_file(const std::string& folder) {
    std::error_code failed;
    for (const char* name : {format::kQuestionFile, format::kAnswerFile, format::kPictureFile})
        if (fs::exists(fs::path(folder) / name, failed)) return true;
    return false;
}

// The material installed with the program: share/cstest beside its bin folder (or, for
// a program still in its build folder, the material built there), or where it was
// meant to be installed.
std::string installed_material() {
    std::error_code failed;
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (!failed) {
        const fs::path prefix = program.parent_path().parent_path();
        for (const fs::path& folder : {prefix / "share" / "cstest", prefix / "material"})
            if (has_any_data_file(folder.string())) return folder.string();
    }
    return CSTEST_DATA_DIR;
}

}  // namespace

std::string absolute(const std::string& path) {
    std::error_code failed;
    const fs::path whole = fs::absolute(path, failed);
    return failed ? path : whole.lexically_normal().string();
}

std::string material_folder(const std::optional<std::string>& named) {
    if (named) return absolute(*named);
    return has_any_data_file(".") ? std::string(".") : installed_material();
}

std::optional<std::string> unreadable_folder(const std::string& folder) {
    DIR* opened = opendir(folder.c_str());
    if (opened != nullptr) {
        closedir(opened);
        return std::nullopt;
    }
    return "папка вопросов " + folder + ": " + reason(errno);
}

}  // namespace commands
