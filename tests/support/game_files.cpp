#include "game_files.h"

#include "pty_harness.h"

#include "platform/clock.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <regex>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

std::string playerRecord(int length, const std::string& text, char fill) {
  std::string r(236, fill);
  r[0] = static_cast<char>(length);
  for (size_t i = 0; i < text.size() && i < 20; ++i) r[1 + i] = text[i];
  return r;
}

std::string playerFile(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += playerRecord(static_cast<int>(n.size()), n);
  return out;
}

std::string helloBlock(bool reply) {
  std::string block =
      "\r\n `#** MESSAGE FROM THE SYSOP **\r\n"
      "`0-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-`2\r\n"
      "`%Hello\r\n`%\r\n";
  return reply ? block + "`-000\r\n" : block;
}

std::string reportLine(const std::string& output) {
  std::smatch m;
  static const std::regex report("\r\n([^\r\n]*) in module REZAREZ  at address [0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  return std::regex_search(output, m, report) ? m[1].str() : "no report in: " + output;
}

RunResult runRedirected(const std::string& directory, const std::string& input, const RunOptions& options) {
  // The tool may end without reading its input: that must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  // Built before the fork: the child only calls what is safe there.
  std::string tool = toolPathFor(options.unprivileged);
  std::vector<std::string> args = {tool};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  std::vector<std::string> env = {"LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"};
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal, as in CI
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(in[0]), close(in[1]), close(out[0]), close(out[1]), close(err[0]), close(err[1]);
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
    if (!applyChildLimits(options.fileSizeLimit, options.unprivileged)) _exit(126);
    execve(tool.c_str(), argv.data(), envp.data());
    _exit(127);
  }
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
