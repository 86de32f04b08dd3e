-- wrk script: POST /v1/calls/credentials with a bearer token, then one summary line.
-- TAMSELL_BENCH_TOKEN and TAMSELL_BENCH_ROOM come from bench/service-credentials.sh.
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("TAMSELL_BENCH_TOKEN")
wrk.body = '{"roomId":"' .. os.getenv("TAMSELL_BENCH_ROOM") .. '"}'

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "RESULT requests=%d rps=%.0f p50_ms=%.2f p99_ms=%.2f max_ms=%.2f non2xx=%d socket_errors=%d\n",
    summary.requests, summary.requests / (summary.duration / 1e6),
    latency:percentile(50) / 1000, latency:percentile(99) / 1000, latency.max / 1000,
    e.status, e.connect + e.read + e.write + e.timeout))
end
