/*
 * Opens a regular, non-empty file, maps its full size and unmaps it when the owner is destroyed or
 * assigned over; a null pointer marks an object without a mapping.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/fd.h"
#include "platform/os_error.h"

namespace platform {

Result<MappedFile> MappedFile::open(const std::string& path) {
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) return fail(last_os_error());
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) return fail(last_os_error());
    if (!S_ISREG(status.st_mode)) return fail("not a regular file");
    if (status.st_size == 0) return fail("the file is empty");
    const auto size = static_cast<size_t>(status.st_size);
    // The mapping holds its own reference to the file, so it outlives the descriptor in `file`,
    // which closes on return.
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (bytes == MAP_FAILED) return fail(last_os_error());
    return MappedFile(bytes, size);
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // The old mapping must go while bytes_ and size_ still describe it.
        if (bytes_) ::munmap(bytes_, size_);
        bytes_ = std::exchange(other.bytes_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (bytes_) ::munmap(bytes_, size_);
}

}  // namespace platform
