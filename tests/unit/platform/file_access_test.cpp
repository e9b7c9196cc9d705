#include "platform/file_access.h"

#include <cerrno>
#include <gtest/gtest.h>

// The rows of the errno table that no end-to-end run raises for real (a
// missing directory, a refused open and a file size limit are raised there).
TEST(FileAccess, ErrnoToFailureCodesNoRunReaches) {
  struct Case {
    int err;
    FileStep step;
    int code;
  } cases[] = {
      {ENOTDIR, FileStep::Open, 76},  {ENOENT, FileStep::Create, 76}, {EPERM, FileStep::Open, 75},
      {EROFS, FileStep::Open, 70},    {EROFS, FileStep::Create, 70},  {EMFILE, FileStep::Open, 75},
      {ENFILE, FileStep::Open, 75},   {ENOSPC, FileStep::Create, 67}, {EDQUOT, FileStep::Create, 67},
      {ENOSPC, FileStep::Write, 61},  {EDQUOT, FileStep::Write, 61},  {ENOSPC, FileStep::Read, 75},
      {EIO, FileStep::Read, 57},      {ENXIO, FileStep::Open, 68},    {ENODEV, FileStep::Open, 68},
      {ENOMEDIUM, FileStep::Open, 71}, {EMEDIUMTYPE, FileStep::Open, 72}, {EAGAIN, FileStep::Open, 70},
      {EBUSY, FileStep::Open, 70},    {ETXTBSY, FileStep::Open, 70},  {EAGAIN, FileStep::Read, 75},
      {ENOMEM, FileStep::Open, 7},    {ENOMEM, FileStep::Read, 75},   {EINVAL, FileStep::Read, 75},
      {EBADF, FileStep::Read, 75},
  };
  for (const Case& c : cases) EXPECT_EQ(failureCodeFor(c.err, c.step), c.code) << c.err;
}
