// A proxy in front of s3rver (which checks no signature) that recomputes the signature of every
// presigned request and refuses a mismatch, as S3 does. Tests only.
//
//   node signing_proxy.js PORT_FILE UPSTREAM_PORT INJECT_FILE
//
// INJECT_FILE, when it holds a JSON list, answers the next requests in its place, one entry each:
// {"status": 500} or {"status": 403, "code": "RequestTimeTooSkewed"}.
const fs = require("fs");
const http = require("http");
const { presign, amzDate } = require("./signing");

const [portFile, upstreamPort, injectFile] = process.argv.slice(2);
const secrets = { S3RVER: "S3RVER" };
const SKEW_MS = 15 * 60 * 1000;

function refuse(res, status, code) {
  const body = `<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>${code}</Code><Message>${code}</Message></Error>`;
  res.writeHead(status, { "Content-Type": "application/xml", "Content-Length": Buffer.byteLength(body) });
  res.end(body);
}

function injected() {
  let list;
  try {
    list = JSON.parse(fs.readFileSync(injectFile, "utf8"));
  } catch {
    return null;
  }
  if (!Array.isArray(list) || list.length === 0) return null;
  const first = list.shift();
  fs.writeFileSync(injectFile, JSON.stringify(list));
  return first;
}

async function check(req) {
  const url = new URL(req.url, "http://proxy");
  const p = url.searchParams;
  const given = p.get("X-Amz-Signature");
  const credential = (p.get("X-Amz-Credential") || "").split("/");
  const date = amzDate(p.get("X-Amz-Date"));
  if (!given || credential.length !== 5 || !date || p.get("X-Amz-SignedHeaders") !== "host") return "AccessDenied";
  if (!(credential[0] in secrets)) return "InvalidAccessKeyId";
  if (Math.abs(Date.now() - date.getTime()) > SKEW_MS) return "RequestTimeTooSkewed";
  const query = {};
  for (const [k, v] of p) if (!k.startsWith("X-Amz-")) query[k] = v;
  const { signature } = await presign({
    method: req.method,
    host: req.headers.host,
    path: url.pathname,
    query,
    accessKey: credential[0],
    secret: secrets[credential[0]],
    region: credential[2],
    date: date.toISOString(),
    expires: Number(p.get("X-Amz-Expires")),
  });
  return signature === given ? null : "SignatureDoesNotMatch";
}

const server = http.createServer(async (req, res) => {
  const inject = injected();
  if (inject) {
    req.resume();
    if (inject.code) return refuse(res, inject.status, inject.code);
    res.writeHead(inject.status, { "Content-Length": 0 });
    return res.end();
  }
  const failure = await check(req).catch(() => "AccessDenied");
  if (failure) {
    req.resume();
    return refuse(res, 403, failure);
  }
  const upstream = http.request(
    { host: "127.0.0.1", port: Number(upstreamPort), method: req.method, path: req.url, headers: req.headers },
    (answer) => {
      res.writeHead(answer.statusCode, answer.headers);
      answer.pipe(res);
    },
  );
  upstream.on("error", () => res.destroy());
  req.pipe(upstream);
});

server.listen(0, "127.0.0.1", () => {
  fs.writeFileSync(portFile + ".tmp", String(server.address().port));
  fs.renameSync(portFile + ".tmp", portFile);
});
