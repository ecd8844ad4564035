// Work done under a second account: a child process that takes another user
// and group (as a second administrator of the same group would be) and
// reports back what it saw. Only root can switch; callers skip otherwise.
#pragma once
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bmx::test {

struct AccountRun {
  int exit_code = -1;  // the work's result; 125: the child could not take the account
  std::string report;  // what the work wrote into its report
};

// Runs `work` in a forked child as `uid` with group `gid` and the other groups
// `groups` (none by default).
// The child must not use the test framework's assertions (they would report
// in the child): `work` returns its result and fills its report instead.
inline AccountRun run_as_account(uid_t uid, gid_t gid, const std::function<int(std::string& report)>& work,
                                 const std::vector<gid_t>& groups = {}) {
  int pipe_fds[2];
  AccountRun run;
  if (::pipe(pipe_fds) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string report;
    int code = 125;
    if (::setgroups(groups.size(), groups.data()) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0)
      code = work(report);
    else
      report = "cannot take uid " + std::to_string(uid) + " gid " + std::to_string(gid);
    for (std::size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(pipe_fds[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(code);
  }
  ::close(pipe_fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) run.report.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace bmx::test
