/*
 * Loads an effect module on POSIX systems. checkSharedObject first checks the file's ELF headers
 * and loadable segments against the file's size, then the constructor opens it with dlopen and
 * looks up the entry point by name. The destructor closes the handle. Each failure throws
 * std::runtime_error naming the path.
 */
#include <dlfcn.h>
#include <elf.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "hostsim/module_loader.h"
#include "hostsim/regular_file.h"

namespace stratova::hostsim {

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
  throw std::runtime_error("cannot load the effect module " + path + ": " + why);
}

bool fits(uint64_t offset, uint64_t size, uint64_t fileSize) {
  // offset is checked first, so fileSize - offset cannot wrap and no sum can overflow: offset 100,
  // size 50 and fileSize 120 fail because 50 > 20.
  return offset <= fileSize && size <= fileSize - offset;
}

// dlopen maps the file and faults (SIGBUS) when a segment lies past its end, so the file is checked first:
// a regular file (a folder or a FIFO is not opened), a 64-bit ELF shared object of this machine whose headers
// and loadable segments all lie inside the file.
void checkSharedObject(const std::string& path) {
  if (const std::string problem = notARegularFile(path); !problem.empty()) refuse(path, problem);
  std::ifstream file(path, std::ios::binary);
  if (!file) refuse(path, std::string("cannot open the file: ") + std::strerror(errno));
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (end < 0) refuse(path, "cannot read the file");
  const uint64_t fileSize = static_cast<uint64_t>(end);
  file.seekg(0);

  Elf64_Ehdr header{};
  // A file shorter than the header fails the read here.
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    refuse(path, "not an ELF shared object (" + std::to_string(fileSize) + " bytes)");
  if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_type != ET_DYN)
    refuse(path, "not a 64-bit ELF shared object");
#if defined(__x86_64__)
  if (header.e_machine != EM_X86_64) refuse(path, "a shared object for another processor");
#elif defined(__aarch64__)
  if (header.e_machine != EM_AARCH64) refuse(path, "a shared object for another processor");
#endif
  const std::string cut = "the file is truncated or corrupt (" + std::to_string(fileSize) + " bytes)";
  // The entry size must match Elf64_Phdr, because the table is read straight into a vector of
  // them; the count is multiplied in 64 bits.
  if (header.e_phentsize != sizeof(Elf64_Phdr) ||
      !fits(header.e_phoff, uint64_t{header.e_phnum} * sizeof(Elf64_Phdr), fileSize))
    refuse(path, cut);
  // Section headers are only checked when the file has any.
  if (header.e_shnum != 0 && (header.e_shentsize != sizeof(Elf64_Shdr) ||
                              !fits(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), fileSize)))
    refuse(path, cut);

  std::vector<Elf64_Phdr> segments(header.e_phnum);
  file.seekg(static_cast<std::streamoff>(header.e_phoff));
  if (!file.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(Elf64_Phdr))))
    refuse(path, cut);
  for (const Elf64_Phdr& segment : segments)
    if (segment.p_type == PT_LOAD && !fits(segment.p_offset, segment.p_filesz, fileSize)) refuse(path, cut);
}

}  // namespace

LoadedModule::LoadedModule(const std::string& path, const std::string& entryPoint) : path_(path) {
  checkSharedObject(path);
  // RTLD_NOW resolves every symbol now, so a missing one fails here rather than at a later call;
  // RTLD_LOCAL keeps the module's symbols from later-loaded objects.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    refuse(path, why ? why : "unknown error");
  }
  entry_ = reinterpret_cast<PF_EffectMainFunc>(dlsym(handle_, entryPoint.c_str()));
  if (entry_ == nullptr) {
    // The handle is closed here because a constructor that throws never runs its destructor.
    dlclose(handle_);
    handle_ = nullptr;
    throw std::runtime_error("the effect module " + path + " has no entry point named " + entryPoint);
  }
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr) dlclose(handle_);
}

std::string defaultModulePath() {
  // The path comes from a macro set when the build is configured.
  return STRATOVA_MODULE_PATH;
}

}  // namespace stratova::hostsim
