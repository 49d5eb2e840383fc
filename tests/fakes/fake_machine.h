#pragma once

#include "arp/arp_system.h"
#include "fakes/fake_scan.h"
#include "sweep/sweep_machine.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trellion::testing {

// A resolver of one path that answers from a shared table of hosts.
class PathResolver final : public arp::ArpResolver
{
public:
    PathResolver(arp::ArpPath path, FakeResolver& hosts) : m_path(path), m_hosts(hosts) {}
    arp::ArpPath path() const override { return m_path; }
    arp::ArpAnswer resolve(std::uint32_t target, const std::atomic<bool>& stop) override
    {
        return m_hosts.resolve(target, stop);
    }

private:
    arp::ArpPath m_path;
    FakeResolver& m_hosts;
};

// This machine as a sweep sees it, made up: its network, which paths open, the hosts that
// answer on each, a name table and a clock that moves only when asked. Notes what was tried.
class FakeMachine final : public sweep::SweepMachine
{
public:
    scan::LocalNetworkInfo local;
    bool readable = true;
    std::vector<platform::AdapterRecord> adapters;
    bool reachable = true; // an ARP route leads to every address
    std::string helper;    // where the helper program was found; empty: nowhere
    bool rawOpen = false;
    std::optional<arp::HelperUnavailable> helperRefuses; // nothing: the helper serves
    // What each helper started for a wide sweep does with its sweep, in turn; past the end a
    // helper sweeps as the raw path would.
    std::vector<arp::HelperSweepVerdict> helperSweeps;
    FakeResolver resolver; // the hosts that answer, on every path
    FakeNames names;
    std::chrono::milliseconds tick{250}; // how far the clock moves at each reading

    std::vector<std::string> tried() const
    {
        const std::lock_guard lock(m_mutex);
        return m_tried;
    }

    bool readLocalNetwork(scan::LocalNetworkInfo& info) override
    {
        info = local;
        return readable;
    }
    std::optional<std::vector<platform::AdapterRecord>> readAdapters() override { return adapters; }
    bool onLink(scan::Ipv4) override { return reachable; }
    std::string helperProgram() override { return helper; }
    std::unique_ptr<arp::ArpResolver> rawResolver() override
    {
        note("raw");
        return rawOpen ? std::make_unique<PathResolver>(arp::ArpPath::Raw, resolver) : nullptr;
    }
    arp::HelperStart helperResolver(const std::string& path) override
    {
        note("helper " + path);
        if (helperRefuses) {
            return {nullptr, *helperRefuses};
        }
        return {std::make_unique<PathResolver>(arp::ArpPath::Helper, resolver), {}};
    }
    std::unique_ptr<arp::ArpResolver> kernelResolver() override
    {
        note("kernel");
        return std::make_unique<PathResolver>(arp::ArpPath::Kernel, resolver);
    }
    bool rawOpens() override
    {
        note("raw");
        return rawOpen;
    }
    sweep::WideHelperStart startWideHelper(const std::string& path) override
    {
        note("helper " + path);
        if (helperRefuses) {
            return {nullptr, *helperRefuses};
        }
        return {std::make_unique<Helper>(*this), {}};
    }
    std::optional<arp::WideSweepResult> wideSweep(arp::ArpPath path, scan::Ipv4 first,
                                                  scan::Ipv4 last,
                                                  const arp::SweepPlanSettings& settings,
                                                  const std::atomic<bool>& stop,
                                                  const arp::WideSweep::Progress& progress) override
    {
        note(std::string("wide ") + arp::arpPathName(path));
        return answers(first, last, settings, stop, progress);
    }
    platform::NameLookup& dns() override { return names; }
    names::NearbyNameSettings nearbyNames() override
    {
        // No question leaves the test: the reverse lookup alone.
        names::NearbyNameSettings quiet;
        quiet.mdns = quiet.netbios = false;
        return quiet;
    }
    std::chrono::steady_clock::time_point now() override
    {
        const std::lock_guard lock(m_mutex);
        m_now += tick;
        return m_now;
    }

    int rateAsked = 0; // the rate the last wide sweep was given

private:
    class Helper final : public sweep::WideHelper
    {
    public:
        explicit Helper(FakeMachine& machine) : m_machine(machine) {}
        arp::HelperRangeOutcome run(scan::Ipv4 first, scan::Ipv4 last,
                                    const arp::SweepPlanSettings& settings,
                                    const std::atomic<bool>& stop,
                                    const arp::WideSweep::Progress& progress) override
        {
            const std::size_t turn = m_machine.m_helperRuns++;
            m_machine.note("helper sweep");
            if (turn < m_machine.helperSweeps.size()) {
                return {std::nullopt, m_machine.helperSweeps[turn]};
            }
            return {m_machine.answers(first, last, settings, stop, progress), {}};
        }

    private:
        FakeMachine& m_machine;
    };

    // Every address of the range asked once, unless a stop came first.
    std::optional<arp::WideSweepResult> answers(scan::Ipv4 first, scan::Ipv4 last,
                                                const arp::SweepPlanSettings& settings,
                                                const std::atomic<bool>& stop,
                                                const arp::WideSweep::Progress& progress)
    {
        rateAsked = settings.rate;
        arp::WideSweepResult result;
        arp::WideSweepProgress reached;
        for (std::uint64_t address = first; address <= last && !stop; ++address) {
            ++reached.asked;
            const arp::ArpAnswer answer = resolver.resolve(static_cast<scan::Ipv4>(address), stop);
            if (answer.ok) {
                ++reached.found;
                result.hosts.push_back({static_cast<scan::Ipv4>(address), answer.mac});
            }
        }
        reached.timeLeft = std::chrono::milliseconds(1500);
        progress(reached);
        return result;
    }
    void note(const std::string& what)
    {
        const std::lock_guard lock(m_mutex);
        m_tried.push_back(what);
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_tried;
    std::size_t m_helperRuns = 0;
    std::chrono::steady_clock::time_point m_now{};
};

} // namespace trellion::testing
