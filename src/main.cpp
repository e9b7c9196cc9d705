#include "broadcast/run.h"
#include "tool_info.h"

int main(int argc, char** argv) {
  if (int status = answerInfoRequest(argc, argv); status >= 0) return status;
  runBroadcast(RunOptions{});
}
