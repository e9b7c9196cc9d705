#include "tool_process.h"

#include "game_files.h"
#include "platform/clock.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef REZ_BUILD_DIR
#error "REZ_BUILD_DIR must name the build tree"
#endif
#ifndef REZ_FAULT_SHIM
#error "REZ_FAULT_SHIM must name the built fault shim"
#endif

namespace {

// Where a child's standard handles go; -1: /dev/null.
struct Handles {
  int in = -1, out = -1, err = -1;
};

// Forks a child that runs `program` with `arguments` after its name, in
// `directory`, in a session of its own without a terminal (as in CI), with
// the test's locale and path and `environment`, its standard handles on
// `handles` and nothing else of the test's open (a pipe's other end would
// keep a reader waiting); then the options' closed handles, output file,
// removed directory, file size limit and user. Everything is made before
// the fork: the child only calls what is safe there.
pid_t forkTool(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment, Handles handles, const std::string& directory,
               const ToolOptions& options) {
  std::vector<std::string> args = {program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin", testHomeEntry()};
  for (const std::string& e : environment) {
    std::string name = e.substr(0, e.find('=') + 1);
    std::erase_if(env, [&](const std::string& d) { return d.rfind(name, 0) == 0; });
    env.push_back(e);
  }
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  int null = open("/dev/null", O_RDWR);
  if (null < 0 || dup2(handles.in >= 0 ? handles.in : null, 0) < 0 || dup2(handles.out >= 0 ? handles.out : null, 1) < 0 ||
      dup2(handles.err >= 0 ? handles.err : null, 2) < 0)
    _exit(126);
  for (int fd = 3; fd < 1024; ++fd) close(fd);
  if (options.closeInput) close(0);
  if (options.closeOutput) close(1);
  if (options.nonBlockingOutput) fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK);
  if (options.outputFile) {
    int fd = open(options.outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0 || dup2(fd, 1) < 0) _exit(126);
    close(fd);
  }
  if (chdir(directory.c_str()) != 0) _exit(126);
  if (options.removeDirectory && rmdir(directory.c_str()) != 0) _exit(126);
  if (!applyChildLimits(options.fileSizeLimit, options.unprivileged, options.group)) _exit(126);
  execve(program.c_str(), argv.data(), envp.data());
  _exit(127);
}

// A new folder in /tmp with `mode`, removed with all in it when the test
// process exits.
std::string folderRemovedAtExit(const char* prefix, mode_t mode) {
  static std::vector<std::string> folders;
  std::string tmpl = std::string("/tmp/") + prefix + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) return "/tmp";
  chmod(tmpl.c_str(), mode);
  if (folders.empty())
    std::atexit([] {
      std::error_code ec;
      for (const std::string& f : folders) std::filesystem::remove_all(f, ec);
    });
  folders.push_back(tmpl);
  return tmpl;
}

}  // namespace

std::string toolPath() { return std::string(REZ_BUILD_DIR) + "/rezarezop"; }

std::string toolPathFor(bool unprivileged) {
  if (!unprivileged) return toolPath();
  // The build tree may lie under a folder that others cannot enter: run a copy.
  static const std::string copy = [] {
    std::string dir = folderRemovedAtExit("rez-tool", 0755);
    std::string path = dir + "/rezarezop";
    std::filesystem::copy_file(toolPath(), path, std::filesystem::copy_options::overwrite_existing);
    chmod(path.c_str(), 0755);
    return path;
  }();
  return copy;
}

std::string testHome() {
  static const std::string home = folderRemovedAtExit("rez-home", 01777);
  return home;
}

std::string testHomeEntry() { return "HOME=" + testHome(); }

std::string makeGamePath() { return std::string(REZ_BUILD_DIR) + "/make_game"; }

bool applyChildLimits(long fileSizeLimit, bool unprivileged, int group) {
  if (fileSizeLimit >= 0) {
    rlimit rl{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return false;
  }
  // A user other than root is bound by file permissions already.
  if (unprivileged && geteuid() == 0) {
    gid_t nobody = 65534;  // nogroup and nobody on Debian
    gid_t groups[2] = {nobody, static_cast<gid_t>(group)};
    if (setgroups(group >= 0 ? 2 : 1, groups) != 0 || setgid(nobody) != 0 || setuid(65534) != 0) return false;
  }
  return true;
}

char processState(pid_t pid) {
  std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');  // the name in parentheses may hold anything
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}


RunResult runRedirected(const std::string& directory, const std::string& input, const ToolOptions& options) {
  // The tool may end without reading its input: that must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  pid_t pid = forkTool(options.program.empty() ? toolPathFor(options.unprivileged) : options.program, options.arguments, options.environment,
                       {in[0], out[1], err[1]}, directory, options);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult r;
  size_t sent = 0;
  bool inputOpen = true, outputOpen = true, errorsOpen = true;
  if (input.empty()) {
    close(in[1]);
    inputOpen = false;
  }
  long long deadline = monotonicMs() + 60000;
  while (outputOpen || errorsOpen) {
    pollfd fds[3] = {{outputOpen ? out[0] : -1, POLLIN, 0},
                     {inputOpen ? in[1] : -1, POLLOUT, 0},
                     {errorsOpen ? err[0] : -1, POLLIN, 0}};
    long long left = deadline - monotonicMs();
    if (left <= 0 || poll(fds, 3, static_cast<int>(left)) <= 0) {
      kill(pid, SIGKILL);  // it hangs: the test fails on what it has
      break;
    }
    if (fds[1].revents & (POLLOUT | POLLERR)) {
      ssize_t w = write(in[1], input.data() + sent, input.size() - sent);
      if (w > 0) sent += static_cast<size_t>(w);
      if (w < 0 || sent == input.size()) {
        close(in[1]);
        inputOpen = false;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      char buf[65536];
      size_t want = sizeof buf;
      if (options.outputLimit >= 0) want = std::min(want, static_cast<size_t>(options.outputLimit) - r.output.size());
      ssize_t n = want > 0 ? read(out[0], buf, want) : 0;
      if (n > 0) r.output.append(buf, static_cast<size_t>(n));
      if (n <= 0 || (options.outputLimit >= 0 && r.output.size() >= static_cast<size_t>(options.outputLimit))) {
        close(out[0]);  // the reader quits
        outputOpen = false;
      }
    }
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      char buf[4096];
      ssize_t n = read(err[0], buf, sizeof buf);
      if (n > 0) r.errors.append(buf, static_cast<size_t>(n));
      else {
        close(err[0]);
        errorsOpen = false;
      }
    }
  }
  if (inputOpen) close(in[1]);
  if (outputOpen) close(out[0]);
  if (errorsOpen) close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return r;
}

// A sanitized tool wants its runtime first among the loaded libraries; the
// shim comes before it here, which is harmless for what the shim does.
std::vector<std::string> faultEnvironment(const std::string& faults) {
  return {std::string("LD_PRELOAD=") + REZ_FAULT_SHIM, "REZ_FAULTS=" + faults,
          "ASAN_OPTIONS=verify_asan_link_order=0"};
}

pid_t startTool(const StartOptions& o) {
  Handles handles;
  if (!o.inputPath.empty()) handles.in = open(o.inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (!o.outputPath.empty()) handles.out = open(o.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  else handles.out = o.outputFd;
  if (!o.errorPath.empty()) handles.err = open(o.errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  pid_t pid = o.shellScript.empty()
                  ? forkTool(toolPath(), o.arguments, {}, handles, o.directory, {})
                  : forkTool("/bin/sh", {"-c", o.shellScript, toolPath()}, {}, handles, o.directory, {});
  if (handles.in >= 0) close(handles.in);
  if (!o.outputPath.empty() && handles.out >= 0) close(handles.out);
  if (handles.err >= 0) close(handles.err);
  return pid;
}

bool reap(pid_t pid, int& status, int timeoutMs) {
  long long deadline = monotonicMs() + timeoutMs;
  while (monotonicMs() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    usleep(1000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return false;
}

KillOnExit::~KillOnExit() {
  int st = 0;
  if (pid > 0 && waitpid(pid, &st, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
  }
}
