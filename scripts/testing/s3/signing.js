// Presigning with @smithy/signature-v4 as the AWS SDK's S3 presigner uses it: only the host
// signed, the payload unsigned, the path taken as already encoded.
const { SignatureV4, getCanonicalQuery } = require("@smithy/signature-v4");
const { Sha256 } = require("@aws-crypto/sha256-js");

const UNSIGNED = new Set(["x-amz-content-sha256"]);

// { method, host (with port), path (encoded), query (decoded), accessKey, secret, region, date, expires }
async function presign(r) {
  const signer = new SignatureV4({
    credentials: { accessKeyId: r.accessKey, secretAccessKey: r.secret },
    region: r.region,
    service: "s3",
    sha256: Sha256,
    uriEscapePath: false,
    applyChecksum: false,
  });
  const [hostname, port] = r.host.split(":");
  const signed = await signer.presign(
    {
      method: r.method,
      protocol: "http:",
      hostname,
      port: port ? Number(port) : undefined,
      path: r.path,
      query: { ...r.query },
      headers: { host: r.host, "x-amz-content-sha256": "UNSIGNED-PAYLOAD" },
    },
    { signingDate: new Date(r.date), expiresIn: r.expires, unhoistableHeaders: UNSIGNED, unsignableHeaders: UNSIGNED },
  );
  const signature = signed.query["X-Amz-Signature"];
  return { signature, query: getCanonicalQuery(signed) + "&X-Amz-Signature=" + signature };
}

// "20130524T000000Z" as a date.
function amzDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})Z$/.exec(text || "");
  return m ? new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +m[6])) : null;
}

module.exports = { presign, amzDate };
