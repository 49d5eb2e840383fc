#include "arp/shared/sweep_schedule.h"

#include <algorithm>

namespace trellion::arp {
namespace {
// How far a sender that fell behind its schedule may catch up: a busy machine lets it sleep
// tens, now and then hundreds of ms longer than asked, and what it does not catch up is lost
// for good. Requests never get ahead of the schedule, so
// any t seconds hold at most rate x t + 1 of them from the start; while catching up they go at
// most twice as fast (CatchUpSlack: a few back to back), so any one second holds at most a
// quarter more than the rate, and any tenth of a second at most twice its share.
constexpr std::chrono::milliseconds CatchUp{250};
constexpr std::chrono::milliseconds CatchUpSlack{2};
} // namespace

SweepSchedule::SweepSchedule(uint32_t first, uint32_t last, const SweepPlanSettings& settings,
                             Clock::time_point start)
    : m_first(first), m_settings(settings),
      m_interval(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) /
                 std::max(settings.rate, 1)),
      m_state(last >= first ? std::size_t{last - first} + 1 : 0), m_nextSendAt(start),
      m_nextFastAt(start), m_lastSent(start)
{
    m_settings.rate = std::max(m_settings.rate, 1);
    m_settings.asks = std::max(m_settings.asks, 1);
    m_settings.leastEndWait = std::min(m_settings.leastEndWait, m_settings.lastWait);
}

std::optional<uint32_t> SweepSchedule::nextRequest(Clock::time_point now)
{
    if (m_stopped || now < std::max(m_nextSendAt, m_nextFastAt)) {
        return std::nullopt;
    }
    while (!m_repeats.empty() && m_state[m_repeats.front().index].answered) {
        m_repeats.pop_front();
    }
    while (m_nextNew < m_state.size() && m_state[m_nextNew].answered) {
        ++m_nextNew; // settled without asking
    }
    uint32_t index = 0;
    if (!m_repeats.empty() && m_repeats.front().due <= now) {
        index = m_repeats.front().index;
        m_repeats.pop_front();
    } else if (m_nextNew < m_state.size()) {
        index = m_nextNew++;
    } else {
        return std::nullopt;
    }
    AddressState& state = m_state[index];
    if (state.asks == 0) {
        ++m_asked;
    }
    ++state.asks;
    state.lastAsked = now;
    if (state.asks < m_settings.asks) {
        m_repeats.push_back({index, now + m_settings.repeatAfter});
    }
    ++m_requests;
    m_lastSent = now;
    m_nextSendAt = std::max(m_nextSendAt + m_interval, now - CatchUp);
    m_nextFastAt = std::max(m_nextFastAt + m_interval / 2, now - CatchUpSlack);
    return m_first + index;
}

SweepSchedule::Clock::time_point SweepSchedule::nextWake(Clock::time_point now) const
{
    if (m_stopped) {
        return std::max(endsAt(), now);
    }
    if (m_nextNew < m_state.size()) {
        return std::max(m_nextSendAt, m_nextFastAt);
    }
    if (!m_repeats.empty()) {
        return std::max({m_repeats.front().due, m_nextSendAt, m_nextFastAt});
    }
    return std::max(endsAt(), now);
}

bool SweepSchedule::waitedFor(const AddressState& state, Clock::time_point now) const
{
    if (state.asks == 0 || state.answered) {
        return false;
    }
    if (state.asks < m_settings.asks && !m_stopped) {
        return true; // a repeat is still to come
    }
    return now <= state.lastAsked + m_settings.lastWait;
}

bool SweepSchedule::answer(uint32_t target, Clock::time_point now)
{
    if (target < m_first || target - m_first >= m_state.size()) {
        return false;
    }
    AddressState& state = m_state[target - m_first];
    if (state.asks > 0 && !state.answered) {
        m_slowestAnswer = std::max(m_slowestAnswer, now - state.lastAsked);
    }
    if (!waitedFor(state, now)) {
        return false;
    }
    state.answered = true;
    ++m_answered;
    return true;
}

void SweepSchedule::settleWithoutAsking(uint32_t target)
{
    if (target < m_first || target - m_first >= m_state.size()) {
        return;
    }
    AddressState& state = m_state[target - m_first];
    if (!state.answered) {
        state.answered = true;
        ++m_answered;
    }
}

bool SweepSchedule::finished(Clock::time_point now) const
{
    if (static_cast<std::size_t>(m_answered) == m_state.size()) {
        return true;
    }
    // Cheap, since the sender asks before every request: addresses settled in the meantime
    // leave the queues as the sender meets them.
    if (!m_stopped && (m_nextNew < m_state.size() || !m_repeats.empty())) {
        return false;
    }
    return now > endsAt();
}

std::chrono::milliseconds SweepSchedule::endWait() const
{
    if (m_slowestAnswer == Clock::duration::min()) {
        return m_settings.lastWait;
    }
    const auto twice = std::chrono::ceil<std::chrono::milliseconds>(2 * m_slowestAnswer);
    return std::clamp(twice, m_settings.leastEndWait, m_settings.lastWait);
}

void SweepSchedule::stop(Clock::time_point)
{
    m_stopped = true;
    m_repeats.clear();
}

int SweepSchedule::outstanding(Clock::time_point now) const
{
    return static_cast<int>(std::count_if(
        m_state.begin(), m_state.end(), [&](const AddressState& s) { return waitedFor(s, now); }));
}

std::chrono::milliseconds SweepSchedule::timeLeft(Clock::time_point now) const
{
    if (finished(now)) {
        return std::chrono::milliseconds(0);
    }
    // An address not yet asked costs one request, and the repeats of those that stay silent.
    const double silent =
        m_asked > 0 ? 1.0 - std::min(1.0, static_cast<double>(m_answered) / m_asked) : 1.0;
    const double perNew = 1.0 + silent * (m_settings.asks - 1);
    double requests = static_cast<double>(m_state.size() - m_nextNew) * perNew;
    for (const Repeat& repeat : m_repeats) {
        requests += m_settings.asks - m_state[repeat.index].asks;
    }
    const auto sending =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_interval * requests);
    Clock::time_point finish = requests > 0 ? std::max(now + sending, m_lastSent) : m_lastSent;
    if (!m_repeats.empty()) {
        // The last repeats wait for their time, however few they are.
        const Repeat& last = m_repeats.back();
        finish = std::max(finish, last.due + m_settings.repeatAfter *
                                                 (m_settings.asks - m_state[last.index].asks - 1));
    }
    finish += endWait();
    return std::chrono::duration_cast<std::chrono::milliseconds>(finish - now);
}

} // namespace trellion::arp
