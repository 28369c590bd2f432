// nimborax <channel>: fetches the weather reports of one channel's request list by modem.
#include <cstdio>
#include <exception>
#include <string>

#include "platform/platform.h"
#include "run/run_context.h"
#include "run/run_driver.h"
#include "run/text_records.h"

int main(int argc, char** argv) {
  nx::Platform platform = nx::makePlatform();
  std::string phone, error;
  if (!nx::phoneNumberFromEnvironment(phone, error)) {
    nx::finishPlatform(platform);
    std::fprintf(stderr, "nimborax: %s\n", error.c_str());
    return 2;
  }
  nx::RunContext ctx(*platform.line, *platform.console, *platform.keyboard, *platform.clock);
  ctx.phoneNumber = phone;
  try {
    nx::runCall(ctx, nx::commandTail(argc, argv));
  } catch (const nx::RunEnded&) {
  }
  nx::finishPlatform(platform);
  return 0;
}
