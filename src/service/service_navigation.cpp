#include "service/service_navigation.h"

// Placeholder until this part is built.
namespace nx {

void logIn(RunContext&) {}
void findReports(RunContext&) {}
void selectLocation(RunContext&, std::string_view) {}
void logOut(RunContext&) {}
std::string callerTag(double) { return "NX1"; }

}  // namespace nx
