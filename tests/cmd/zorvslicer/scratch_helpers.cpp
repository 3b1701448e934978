/*
 * Helpers for the command-line tests: temporary folders, file reading and writing, STL box text,
 * reading ZIP archives through libzip, and running the built program as a child process.
 * ScratchDir makes a unique folder with mkdtemp and deletes it when destroyed. InScratchDir owns
 * two of them, one used as the working directory and one as TMPDIR, and puts both settings back in
 * its destructor. SpawnedBinary forks and execs ZORV_BINARY with stdin from /dev/null and stdout
 * and stderr sent to files in its own ScratchDir; Wait reaps the child and then reads those files.
 * RunBinary does both steps, and a SpawnedBinary dropped without Wait kills its child.
 */
#include "cmd/zorvslicer/scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zorv::zorvslicer::testing {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  // mkdtemp overwrites the trailing XXXXXX in place, so after the call the buffer holds the name
  // of the folder it created.
  std::string pattern = (fs::temp_directory_path() / "zorvcliXXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Adding owner rights lets remove_all enter and empty folders a test made read-only. Every
    // error goes into ec, so the destructor never throws.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

// dir_ and tmp_ already exist here because members are built before the body. Members are
// destroyed after the destructor body, so the old working directory is restored before dir_ is
// deleted.
InScratchDir::InScratchDir() {
  oldCwd_ = fs::current_path().string();
  fs::current_path(dir_.Path());
  // The value is copied at once because the setenv call below replaces the string that getenv
  // pointed to.
  if (const char* t = std::getenv("TMPDIR")) {
    hadTmp_ = true;
    oldTmp_ = t;
  }
  ::setenv("TMPDIR", tmp_.Path().c_str(), 1);
}

InScratchDir::~InScratchDir() {
  fs::current_path(oldCwd_);
  if (hadTmp_) {
    ::setenv("TMPDIR", oldTmp_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

std::vector<std::string> InScratchDir::Listing() const { return ListFolder(dir_.Path()); }

std::vector<std::string> ListFolder(const std::string& path) {
  std::vector<std::string> names;
  // directory_iterator gives no fixed order, so the names are sorted to allow exact comparisons.
  // It throws if the folder is missing.
  for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

std::string BoxFacets(float x0, float y0, float z0, float x1, float y1, float z1) {
  // Corners 0 to 3 are the z0 face going round from (x0,y0), and corners 4 to 7 are the z1 face in
  // the same order.
  const float v[8][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0},
                         {x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};
  // All normals are written as 0 0 0, so the winding alone gives each facet's outward side. For
  // x0<x1, y0<y1, z0<z1, facet {0,2,1} has cross product (0,0,-1) and {0,1,5} has (0,-1,0), so
  // both face outward.
  const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                        {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  std::string s;
  for (const auto& t : f) {
    s += "facet normal 0 0 0\nouter loop\n";
    for (int k : t) {
      // std::to_string prints a float with six decimals, so 0.5 becomes "0.500000".
      s += "vertex " + std::to_string(v[k][0]) + " " + std::to_string(v[k][1]) + " " +
           std::to_string(v[k][2]) + "\n";
    }
    s += "endloop\nendfacet\n";
  }
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

SpawnedBinary::SpawnedBinary(const std::string& cwd, const std::vector<std::string>& args,
                             bool brokenPipe, const Environment& env) {
  // All paths and argv are built before fork, so the child only uses strings that are already
  // prepared.
  const std::string outPath = io_ / "out";
  const std::string errPath = io_ / "err";
  const std::string tmpPath = io_ / "tmp";
  fs::create_directory(tmpPath);

  std::vector<std::string> argv{ZORV_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  // cargv points into argv's strings, which stay alive in this scope until execv copies them.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);

  int pipeFds[2] = {-1, -1};
  // If pipe or fork fails, pid_ is not a child, so Wait leaves status at -1.
  if (brokenPipe && ::pipe(pipeFds) != 0) return;
  pid_ = ::fork();
  if (pid_ == 0) {
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // With brokenPipe the err file is still created and then stays empty, because fd 2 becomes the
    // pipe.
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (brokenPipe) {
      ::close(pipeFds[0]);
      err = pipeFds[1];
    }
    const int in = ::open("/dev/null", O_RDONLY);
    // Exit code 127 covers both setup failure and a failed execv. chdir comes after the opens.
    if (out < 0 || err < 0 || in < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The test runner may have blocked signals; the program starts clean.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::setenv("TMPDIR", tmpPath.c_str(), 1);
    // Profiling only where a test asks for it.
    ::unsetenv("CPUPROFILE");
    // putenv runs after setenv, so a TMPDIR entry in env wins. putenv keeps the pointer, and env
    // stays alive until execv.
    for (const std::string& v : env) ::putenv(const_cast<char*>(v.c_str()));
    ::execv(cargv[0], cargv.data());
    ::_exit(127);
  }
  // The only reader of the pipe goes away before the program writes to it.
  if (brokenPipe) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
  }
}

SpawnedBinary::~SpawnedBinary() {
  // The child is killed and reaped before io_ is removed after this body, so no running program or
  // zombie is left behind.
  if (pid_ > 0 && !waited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

RunResult SpawnedBinary::Wait() {
  RunResult r;
  int status = 0;
  // A second Wait skips waitpid, keeps status -1 and reads the files again. A death by SIGKILL (9)
  // is reported as 137.
  if (pid_ > 0 && !waited_ && ::waitpid(pid_, &status, 0) == pid_) {
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // waited_ is set even when waitpid fails, so the destructor never signals that pid afterwards.
  waited_ = true;
  r.out = ReadFile(io_ / "out");
  r.err = ReadFile(io_ / "err");
  return r;
}

RunResult RunBinary(const std::string& cwd, const std::vector<std::string>& args,
                    const Environment& env) {
  // b removes its output folder when this returns, but the result strings were already read into
  // r.
  SpawnedBinary b(cwd, args, false, env);
  return b.Wait();
}

std::map<std::string, std::string> ArchiveMembers(const std::string& path) {
  std::map<std::string, std::string> out;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    // An entry that cannot be stat'ed is left out of the map.
    if (zip_stat_index(z, i, 0, &st) != 0) continue;
    // The buffer is sized from the stat. If the member cannot be opened or reads short, the rest
    // stays as zero bytes.
    std::string data(st.size, '\0');
    if (zip_file_t* f = zip_fopen_index(z, i, 0)) {
      zip_fread(f, data.data(), st.size);
      zip_fclose(f);
    }
    // Members are keyed by name, so a later entry with the same name replaces an earlier one.
    out[st.name] = std::move(data);
  }
  zip_close(z);
  return out;
}

}  // namespace zorv::zorvslicer::testing
