// Secure store commands through the command router, with the real keyring and
// AES-GCM, beside a command whose body does nothing; and the PIN derivation
// beside one of its SHA-256 rounds, so the ratio shows the 100,000 rounds
// are all there. Run inside scripts/desktop-session.sh.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>

#include "host/command_router.hpp"
#include "pin/pin_hash.hpp"
#include "store/keyring_key_source.hpp"
#include "store/store_commands.hpp"

namespace kv {
namespace {

// The largest value in use: the JSON text of the node key bundle.
constexpr std::size_t kBundleSize = 13 * 1024;

// Holds one router with its four stored values for as long as the benchmarks run, so setup is paid
// once and stays out of the timings.
class RoutedStore {
 public:
  // make_app() assigns dir_ while router_ is being initialised, so dir_ and states_ must stay
  // declared above router_. Declared below it, dir_ would be constructed after the assignment and
  // states_ would be handed over unconstructed.
  RoutedStore() : router_(make_app(), states_, make_bodies(), TaskRuntime{}) {
    route("secure_store_set", {{"key", "session"}, {"value", std::string(600, 's')}});
    route("secure_store_set", {{"key", "credentials"}, {"value", std::string(200, 'c')}});
    route("secure_store_set", {{"key", "node_identity"}, {"value", std::string(400, 'n')}});
    // store_get_13k reads this entry, so it must exist before that benchmark starts; 13 * 1024
    // gives 13,312 characters.
    route("secure_store_set", {{"key", "pqc_keys"}, {"value", std::string(kBundleSize, 'k')}});
  }
  ~RoutedStore() { std::filesystem::remove_all(dir_); }

  // Sends one command and aborts unless it succeeds, so a failing command cannot be timed as a
  // fast one. The reply must arrive before router_.route returns: the callback writes to a local
  // of this frame, which is read straight afterwards.
  void route(const std::string& name, Json args) {
    bool replied = false;
    router_.route(CommandCall{name, ArgPayload{std::move(args)}, [&replied](CommandReply reply) {
                                replied = reply.ok;
                                if (!reply.ok) std::fprintf(stderr, "%s\n", reply.text.c_str());
                              }});
    if (!replied) std::abort();
  }

 private:
  AppHandle make_app() {
    // mkdtemp overwrites the six X characters in place, hence a writable array and not a pointer
    // to a literal.
    char tmpl[] = "/var/tmp/kv-store-bench-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    AppHandle app;
    app.identifier = "eu.kestravale.bench";
    // Captures a copy of the path, so the callback does not depend on this object's address or
    // lifetime.
    app.config_dir = [dir = dir_]() -> Result<std::filesystem::path> { return dir / "eu.kestravale.bench"; };
    return app;
  }
  static CommandBodies make_bodies() {
    CommandBodies bodies;
    add_store_commands(bodies, std::make_shared<SecureStore>(std::make_unique<KeyringKeySource>(
                                   "eu.kestravale.bench", std::chrono::milliseconds(10000))));
    // The empty body leaves only argument building, routing and the reply to be timed, which makes
    // this command the reference.
    bodies.send_native_notification = [](const std::string&, const std::string&) {};
    return bodies;
  }

  std::filesystem::path dir_;
  StateRegistry states_;
  CommandRouter router_;
};

// Built on the first call, which each store benchmark makes before its timed loop. The library may
// call a benchmark function several times to settle the iteration count; the static keeps that
// from seeding the store again.
RoutedStore& routed_store() {
  static RoutedStore store;
  return store;
}

void empty_command(benchmark::State& state) {
  auto& store = routed_store();
  for (auto _ : state) store.route("send_native_notification", {{"title", ""}, {"body", ""}});
}

void store_get_13k(benchmark::State& state) {
  auto& store = routed_store();
  for (auto _ : state) store.route("secure_store_get", {{"key", "pqc_keys"}});
}

void store_set_13k(benchmark::State& state) {
  auto& store = routed_store();
  const std::string bundle(kBundleSize, 'b');
  // The argument list copies bundle in each iteration, so that copy is part of the measured time.
  for (auto _ : state) store.route("secure_store_set", {{"key", "pqc_keys"}, {"value", bundle}});
}

// One round of the derivation: the same context reuse and input size.
void one_sha256_round(benchmark::State& state) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // The digest fills the first 32 of these 36 bytes and the last four stay zero, so each round
  // hashes the result of the one before.
  unsigned char input[36] = {};
  for (auto _ : state) {
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    EVP_DigestUpdate(ctx.get(), input, sizeof input);
    EVP_DigestFinal_ex(ctx.get(), input, nullptr);
    benchmark::DoNotOptimize(input);
  }
}

void pin_derivation(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(derive_pin_hash("123456", "00112233445566778899aabbccddeeff"));
}

BENCHMARK(empty_command);
BENCHMARK(store_get_13k);
BENCHMARK(store_set_13k);
BENCHMARK(one_sha256_round);
BENCHMARK(pin_derivation)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // Skips aggregate rows such as mean and median. When a benchmark is repeated, the last
      // repetition overwrites the earlier ones.
      if (run.run_type == Run::RT_Iteration) nanoseconds_[run.benchmark_name()] = per_iteration_ns(run);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // Prints nothing when a filter left either benchmark out.
  void print_ratio(const char* what, const std::string& name, const std::string& reference) const {
    if (!nanoseconds_.contains(name) || !nanoseconds_.contains(reference)) return;
    double value = nanoseconds_.at(name);
    // Times are held in nanoseconds: 30,000,000 against a reference of 300 prints 30.000 ms and
    // 100000.0x.
    std::printf("%-44s %12.3f ms  %10.1fx %s\n", what, value / 1e6, value / nanoseconds_.at(reference),
                reference.c_str());
  }

 private:
  // The accumulated time is in seconds over all iterations of the run, whatever unit the console
  // shows: 0.5 s over 1,000 iterations gives 500,000 ns.
  static double per_iteration_ns(const Run& run) {
    return run.real_accumulated_time * 1e9 / static_cast<double>(run.iterations);
  }
  std::map<std::string, double> nanoseconds_;
};

}  // namespace
}  // namespace kv

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kv::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nper call, and against the reference measured in this run:\n");
  // The names must match the registered function names exactly, or print_ratio stays silent.
  reporter.print_ratio("secure_store_get (13 kB value) via router", "store_get_13k", "empty_command");
  reporter.print_ratio("secure_store_set (13 kB value) via router", "store_set_13k", "empty_command");
  reporter.print_ratio("PIN derivation (100,000 rounds)", "pin_derivation", "one_sha256_round");
  benchmark::Shutdown();
  return 0;
}
