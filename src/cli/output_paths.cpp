// See output_paths.h.
#include "cli/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "io/descriptor_path.h"

namespace talvorin::cli {

namespace {

// What a path names: the file's device and inode when it is there, else the
// name it would get, its folder resolved.
struct FileIdentity {
  bool exists = false;
  // Filled only when the file exists, while name is filled only when it does not, so same_as
  // compares just the half that both sides have set.
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;

  [[nodiscard]] auto same_as(const FileIdentity& other) const -> bool {
    // A path that is there and one that is not never match, even when typed alike.
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : name == other.name;
  }
};

auto identity_of(const std::string& path) -> FileIdentity {
  FileIdentity identity;
  struct stat info {};
  // stat follows symbolic links, so a link and its target, or two hard links to one file, get the
  // same device and inode. When stat fails for whatever reason, the name has to serve.
  if (::stat(path.c_str(), &info) == 0) {
    identity.exists = true;
    identity.device = info.st_dev;
    identity.inode = info.st_ino;
    return identity;
  }
  const std::size_t slash = path.rfind('/');
  // "out.csv" gives ".", "/out.csv" gives "/" and "a/out.csv" gives "a", so "out.csv" and
  // "./out.csv" end up with one resolved name.
  const std::string folder =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char resolved[PATH_MAX];
  // A folder that cannot be resolved fails the write later; its name as typed
  // is all there is to compare.
  identity.name =
      ::realpath(folder.c_str(), resolved) != nullptr ? std::string(resolved) + "/" + base : path;
  return identity;
}

// One file an output option names, with the option as the messages name it.
struct Written {
  std::string option;
  // Borrowed from the CliArguments being checked, which must outlive this entry.
  const std::string* path;
};

}  // namespace

auto names_standard_output(const std::string& path) -> bool {
  return path == "-" || descriptor_named_by(path) == STDOUT_FILENO;
}

auto output_path(const std::string& path) -> std::string {
  return path == "-" ? "/dev/stdout" : path;
}

auto output_files_error(const CliArguments& args) -> std::string {
  // -o stays at index 0: the loops below start at 1 and tell the output from the reports by that
  // position.
  std::vector<Written> written = {{"-o", &args.output}};
  if (!args.report.empty()) written.push_back({"--report", &args.report});
  if (!args.conflicts.empty()) written.push_back({"--conflicts", &args.conflicts});
  if (!args.coverage.empty()) written.push_back({"--coverage", &args.coverage});
  const auto named = [](const Written& file) { return file.option + " " + *file.path; };

  // Standard output, once.
  const Written* on_stdout = nullptr;
  for (const Written& file : written) {
    if (!names_standard_output(*file.path)) continue;
    if (on_stdout != nullptr)
      return named(*on_stdout) + " and " + named(file) + " cannot both use standard output";
    on_stdout = &file;
  }

  // Parallel to written. Standard output gets nullopt, as the loop above has already settled it
  // and it is not to be compared as a file.
  std::vector<std::optional<FileIdentity>> identities;
  identities.reserve(written.size());
  for (const Written& file : written) {
    identities.push_back(names_standard_output(*file.path)
                             ? std::nullopt
                             : std::optional<FileIdentity>(identity_of(*file.path)));
  }
  // Each pair is compared once, the later entry against those before it; j == 0 means that a
  // report clashes with -o.
  for (std::size_t i = 1; i < written.size(); ++i) {
    if (!identities[i]) continue;
    for (std::size_t j = 0; j < i; ++j) {
      if (!identities[j] || !identities[i]->same_as(*identities[j])) continue;
      return j == 0 ? named(written[i]) + " would overwrite the output " + args.output
                    : named(written[j]) + " and " + named(written[i]) + " name the same file";
    }
  }
  for (const std::string& input : args.inputs) {
    // Among the inputs "-" is no file name, so there is nothing to compare.
    if (input == "-") continue;
    const FileIdentity read = identity_of(input);
    // Starts past -o, which may name an input.
    for (std::size_t i = 1; i < written.size(); ++i) {
      if (identities[i] && identities[i]->same_as(read))
        return named(written[i]) + " would overwrite the input " + input;
    }
  }
  return {};
}

auto output_input_position(const CliArguments& args) -> std::optional<std::size_t> {
  if (names_standard_output(args.output)) return std::nullopt;
  const FileIdentity output = identity_of(args.output);
  // Without this, a missing output and an equally missing input would match by name, and a file
  // that does not exist would be reported as an input.
  if (!output.exists) return std::nullopt;
  for (std::size_t i = 0; i < args.inputs.size(); ++i) {
    // The first match wins, so an output listed as inputs 2 and 4 gives position 1.
    if (args.inputs[i] != "-" && identity_of(args.inputs[i]).same_as(output)) return i;
  }
  return std::nullopt;
}

}  // namespace talvorin::cli
