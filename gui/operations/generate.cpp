#include "gui/operations/generate.h"

#include <stdio.h>
#include <sys/stat.h>

#include "gui/operations/locations.h"
#include "platform/os_error.h"
#include "platform/own_folders.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp.h"
#include "platform/utf8.h"

namespace operations {

platform::Result<std::string> generate() {
    auto directory = executable_directory();
    if (!directory) return platform::fail(directory.error());
    std::string backend = platform::join_path(*directory, "solvane");
    auto root = application_root();
    if (!root) return platform::fail(root.error());

    auto data = data_directory();
    if (!data) return platform::fail(data.error());
    // The script is written only into folders of the user's own: a folder or symbolic link of
    // another user on the way could send it anywhere the user can write.
    if (auto created = platform::create_own_folders(*data, update_script_folder); !created)
        return platform::fail(created.error());
    const std::string folder = platform::join_path(*data, update_script_folder);
    const std::string final_file = platform::join_path(folder, update_script_name);

    // Deviation: the generation directory has mode 0700 (platform::TempDir), not 0777 less the
    // umask. It is removed with its contents on every return below.
    auto generation = platform::TempDir::create(folder);
    if (!generation) return platform::fail(generation.error());
    std::string output = platform::join_path(generation->path(), "update.sh");

    platform::Command command(backend);
    command.working_directory = *root;
    command.env("SOLVANE_SCRIPT_OUTPUT", output);
    command.stdin_mode = platform::Stdio::Null;
    auto collected = platform::run_collect(std::move(command), platform::collected_output_limit);
    if (!collected) return platform::fail("Cannot start backend: " + collected.error());
    if (!platform::exited_successfully(collected->wait_status)) {
        return platform::fail("Backend failed (" +
                              platform::exit_status_text(collected->wait_status) +
                              "): " + platform::lossy_utf8(collected->standard_error));
    }

    struct stat status;
    if (::stat(output.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return platform::fail(
            "Backend did not produce an update script. No supported package managers may be "
            "available.");
    if (::rename(output.c_str(), final_file.c_str()) != 0)
        return platform::fail("Cannot save generated script: " + platform::last_os_error());
    return std::string("The update script was generated successfully.");
}

}  // namespace operations
