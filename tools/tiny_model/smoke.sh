#!/usr/bin/env bash
# End-to-end check of the tiny test model against the real llama-server: writes the model, starts
# the server the way the program does (loopback, random port, key in LLAMA_API_KEY, CPU mode),
# and exercises /health, /tokenize, plain, streamed and schema-constrained chat completions, and
# the refusal of requests without the key. Prints load time and generation speed.
#
# Usage: tools/tiny_model/smoke.sh
# Environment:
#   NORVIK_LLAMA_SERVER      server binary (default: binaries/llama-server; scripts/build-llama-server makes it)
#   NORVIK_MAKE_TINY_MODEL   model writer (default: compiled here from tools/tiny_model)
#   NORVIK_LLAMA_THREADS     server threads (default: 2)
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
server_bin="${NORVIK_LLAMA_SERVER:-${repo_root}/binaries/llama-server}"
passed=0
failed=0

fail() {
    echo "FAIL: $*" >&2
    failed=$((failed + 1))
}
pass() {
    echo "ok: $*"
    passed=$((passed + 1))
}
die() {
    echo "smoke: error: $*" >&2
    exit 1
}

for tool in curl python3; do
    command -v "$tool" >/dev/null 2>&1 || die "'$tool' not found"
done
[[ -x "$server_bin" ]] || die "${server_bin} not found; run scripts/build-llama-server first"

work="$(mktemp -d "${TMPDIR:-/tmp}/norvik-tiny-smoke.XXXXXX")"
server_pid=""
cleanup() {
    if [[ -n "$server_pid" ]] && kill -0 "$server_pid" 2>/dev/null; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# --- the model --------------------------------------------------------------------------------
maker="${NORVIK_MAKE_TINY_MODEL:-}"
if [[ -z "$maker" ]]; then
    maker="${work}/norvik_make_tiny_model"
    "${CXX:-g++}" -std=c++23 -O1 -I"${repo_root}/tools" \
        "${repo_root}"/tools/tiny_model/{gguf_writer,tiny_model,make_tiny_model}.cpp -o "$maker" \
        || die "cannot compile the model writer"
fi
model="${work}/tiny.gguf"
"$maker" "$model" || die "the model writer failed"
"$maker" "${model}.again" || die "the model writer failed"
if cmp -s "$model" "${model}.again"; then
    pass "model written ($(stat -c %s "$model") bytes), identical on a second run"
else
    fail "two runs of the model writer gave different files"
fi

# --- the server -------------------------------------------------------------------------------
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')"
api_key="$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')"
base="http://127.0.0.1:${port}"

# The program's own CPU-mode command line, plus a thread count: llama-server takes one thread per
# core and its threads spin while they wait, so on a machine busy with other work a tiny model
# slows from thousands of tokens per second to a handful. Two threads are plenty for it.
started_ns="$(date +%s%N)"
env -u HF_TOKEN LLAMA_API_KEY="$api_key" GGML_METAL_DEVICES=0 \
    "$server_bin" -m "$model" --host 127.0.0.1 --port "$port" -c 4096 -np 1 --jinja --reasoning off \
    --no-webui --no-slots --cors-origins localhost --offline --cache-ram 0 -ngl 0 --device none \
    --load-mode none --threads "${NORVIK_LLAMA_THREADS:-2}" </dev/null >"${work}/server.log" 2>&1 &
server_pid=$!

ready=0
for _ in $(seq 1 300); do
    kill -0 "$server_pid" 2>/dev/null || { cat "${work}/server.log" >&2; die "llama-server exited during start-up"; }
    if [[ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "${base}/health")" == "200" ]]; then
        ready=1
        break
    fi
    sleep 0.1
done
load_ms=$(( ($(date +%s%N) - started_ns) / 1000000 ))
[[ "$ready" == 1 ]] || { tail -n 30 "${work}/server.log" >&2; die "no 200 from /health within 30 s"; }
pass "/health answers 200 after ${load_ms} ms (process start to ready, model load included)"

post() {  # post <path> <json body> [extra curl args...]: prints the body, then the status on the last line
    local path="$1" body="$2"
    shift 2
    curl -s --max-time 60 -w '\n%{http_code}' -H 'Content-Type: application/json' \
        -H "Authorization: Bearer ${api_key}" "$@" -d "$body" "${base}${path}"
}
status_of() { tail -n 1 <<<"$1"; }
body_of() { sed '$d' <<<"$1"; }

# --- the key is required ----------------------------------------------------------------------
chat_body='{"messages":[{"role":"user","content":"ciao"}],"max_tokens":8}'
for case in "no key" "wrong key"; do
    if [[ "$case" == "no key" ]]; then
        code="$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -H 'Content-Type: application/json' \
            -d "$chat_body" "${base}/v1/chat/completions")"
    else
        code="$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -H 'Content-Type: application/json' \
            -H "Authorization: Bearer x${api_key}" -d "$chat_body" "${base}/v1/chat/completions")"
    fi
    [[ "$code" == "401" ]] && pass "chat completion with ${case} refused (401)" \
        || fail "chat completion with ${case} gave ${code}, expected 401"
done
code="$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -d '{"content":"a"}' "${base}/tokenize")"
[[ "$code" == "401" ]] && pass "/tokenize without key refused (401)" || fail "/tokenize without key gave ${code}"

# --- tokenize: one token per byte, any text -----------------------------------------------------
text='Fattura n. 42 — «€ 12,50» ✓'
reply="$(post /tokenize "$(python3 -c 'import json,sys; print(json.dumps({"content": sys.argv[1]}))' "$text")")"
if [[ "$(status_of "$reply")" == "200" ]] && body_of "$reply" | python3 -c '
import json, sys
tokens = json.load(sys.stdin)["tokens"]
assert tokens == list(sys.argv[1].encode()), tokens
' "$text"; then
    pass "/tokenize gives one token per UTF-8 byte ($(printf '%s' "$text" | wc -c) tokens)"
else
    fail "/tokenize: $(body_of "$reply")"
fi

# --- plain chat completion --------------------------------------------------------------------
reply="$(post /v1/chat/completions '{"messages":[{"role":"system","content":"Sei un assistente."},{"role":"user","content":"Ciao, come stai?"}],"max_tokens":64,"temperature":0.8,"seed":42}')"
if [[ "$(status_of "$reply")" == "200" ]] && speed="$(body_of "$reply" | python3 -c '
import json, sys
answer = json.load(sys.stdin)
content = answer["choices"][0]["message"]["content"]
assert isinstance(content, str)
assert answer["choices"][0]["finish_reason"] in ("stop", "length")
t = answer["timings"]
print("%d tokens, prompt %.0f tok/s, generation %.0f tok/s" % (answer["usage"]["completion_tokens"], t["prompt_per_second"], t["predicted_per_second"]))
')"; then
    pass "plain chat completion: ${speed}"
else
    fail "plain chat completion: $(body_of "$reply")"
fi

# --- streamed chat completion -----------------------------------------------------------------
reply="$(post /v1/chat/completions '{"messages":[{"role":"user","content":"Raccontami qualcosa."}],"max_tokens":48,"stream":true,"seed":7}' -N)"
if [[ "$(status_of "$reply")" == "200" ]] && chunks="$(body_of "$reply" | python3 -c '
import json, sys
events = [line[len("data: "):] for line in sys.stdin.read().splitlines() if line.startswith("data: ")]
assert events and events[-1] == "[DONE]", events[-3:]
chunks = [json.loads(e) for e in events[:-1]]
text = "".join(c["choices"][0]["delta"].get("content") or "" for c in chunks if c.get("choices"))
finish = [c["choices"][0]["finish_reason"] for c in chunks if c.get("choices") and c["choices"][0].get("finish_reason")]
assert finish in (["stop"], ["length"]), finish
print("%d events, %d characters, finish %s" % (len(events), len(text), finish[0]))
')"; then
    pass "streamed chat completion: ${chunks}"
else
    fail "streamed chat completion: $(body_of "$reply" | tail -n 5)"
fi

# --- schema-constrained chat completions -------------------------------------------------------
# The grammar keeps every answer valid JSON; the model's bias towards closing quotes and brackets
# makes it end even where the schema sets no bound, at low temperature too.
bounded='{"type":"object","properties":{
  "categoria":{"type":"string","enum":["bollette","banca","lavoro","altro"]},
  "titolo":{"type":"string","maxLength":24},
  "anno":{"type":"integer","minimum":1990,"maximum":2100},
  "importante":{"type":"boolean"},
  "etichette":{"type":"array","items":{"type":"string","maxLength":12},"maxItems":3}},
  "required":["categoria","titolo","anno","importante","etichette"],"additionalProperties":false}'
unbounded='{"type":"object","properties":{"riassunto":{"type":"string"},"parole":{"type":"array","items":{"type":"string"}},
  "dettagli":{"type":"object"}},"required":["riassunto","parole","dettagli"]}'

schema_answer() {  # schema_answer <schema> <temperature> <seed>: prints completion tokens, fails on a bad answer
    local body reply
    body="$(python3 -c '
import json, sys
print(json.dumps({
    "messages": [{"role": "user", "content": "Classifica il documento."}],
    "max_tokens": 1024, "temperature": float(sys.argv[2]), "seed": int(sys.argv[3]),
    "response_format": {"type": "json_schema", "json_schema": {"name": "analisi", "strict": True, "schema": json.loads(sys.argv[1])}},
}))' "$1" "$2" "$3")"
    reply="$(post /v1/chat/completions "$body")"
    [[ "$(status_of "$reply")" == "200" ]] || { echo "status $(status_of "$reply"): $(body_of "$reply")" >&2; return 1; }
    body_of "$reply" | python3 -c '
import json, sys
schema = json.loads(sys.argv[1])
answer = json.load(sys.stdin)
choice = answer["choices"][0]
assert choice["finish_reason"] == "stop", "truncated: " + choice["finish_reason"] + " " + repr(choice["message"]["content"][-80:])
value = json.loads(choice["message"]["content"])
assert isinstance(value, dict) and set(schema["required"]) <= set(value), value
if schema.get("additionalProperties") is False:
    assert set(value) == set(schema["properties"]), value
    assert value["categoria"] in schema["properties"]["categoria"]["enum"]
    assert len(value["titolo"]) <= 24 and 1990 <= value["anno"] <= 2100
    assert isinstance(value["importante"], bool) and len(value["etichette"]) <= 3
print(answer["usage"]["completion_tokens"])
' "$1"
}

for kind in bounded unbounded; do
    schema="${!kind}"
    runs=0
    good=0
    most=0
    for temperature in 0 0.1 1.0; do
        for seed in 1 2 3; do
            runs=$((runs + 1))
            if used="$(schema_answer "$schema" "$temperature" "$seed")"; then
                good=$((good + 1))
                (( used > most )) && most=$used
            else
                fail "${kind} schema, temperature ${temperature}, seed ${seed}"
            fi
        done
    done
    [[ "$good" == "$runs" ]] && pass "${kind} schema: ${good} of ${runs} answers valid and complete (temperatures 0, 0.1, 1), at most ${most} tokens"
done

# The same through llama-server's own "json_schema" field.
body="$(python3 -c 'import json, sys; print(json.dumps({"messages": [{"role": "user", "content": "x"}], "max_tokens": 1024, "seed": 3, "json_schema": json.loads(sys.argv[1])}))' "$bounded")"
reply="$(post /v1/chat/completions "$body")"
if [[ "$(status_of "$reply")" == "200" ]] && body_of "$reply" | python3 -c '
import json, sys
json.loads(json.load(sys.stdin)["choices"][0]["message"]["content"])
'; then
    pass "json_schema field: valid JSON"
else
    fail "json_schema field: $(body_of "$reply")"
fi

kill -0 "$server_pid" 2>/dev/null && pass "server still running after all requests" || fail "server died"

echo "${passed} passed, ${failed} failed"
[[ "$failed" == 0 ]]
