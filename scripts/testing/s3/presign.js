// Prints, as a JSON list, the presigned URL of each request of the JSON list in the file named
// by the first argument (fields as signing.js takes them, plus "scheme").
const fs = require("fs");
const { presign } = require("./signing");

(async () => {
  const requests = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  const out = [];
  for (const r of requests) {
    const { query } = await presign(r);
    out.push(`${r.scheme}://${r.host}${r.path}?${query}`);
  }
  process.stdout.write(JSON.stringify(out));
})();
