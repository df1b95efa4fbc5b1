// Which build this suite tests, as the build says: the native tool, or the
// Windows .exe under Wine (see kWindowsSuite in tool_harness.h).
namespace testing_support {

extern const bool kWindowsSuite = BANKSTITCHER_WINDOWS_SUITE;

}  // namespace testing_support
