// Local stand-ins for the two services the app talks to over the network: the update manifest
// endpoint (signed with a key made here, thrown away with the run) and the issue tracker's GraphQL
// API. Both listen on 127.0.0.1 on a free port; the test switches their answers with `mode`.
import { createServer } from "node:http";
import { createHash, createPrivateKey, createPublicKey, randomBytes, sign } from "node:crypto";

function listen(handler) {
  const server = createServer(handler);
  return new Promise((resolve, reject) => {
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = [];
    req.on("data", (p) => parts.push(p));
    req.on("end", () => resolve(Buffer.concat(parts)));
    req.on("error", reject);
  });
}

function sendJson(res, status, value) {
  const body = JSON.stringify(value);
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
  res.end(body);
}

/**
 * A throw-away minisign key: `publicKey` is the key file's text in base64, as the app's own
 * configuration holds it; `signFile(data, comment)` answers a prehashed signature file.
 */
export function makeMinisignKey() {
  // Made from a random seed rather than by generateKeyPairSync: Node 20 can deadlock when the
  // garbage collector ends a key generation job while the generated key is being exported.
  const pkcs8Prefix = Buffer.from("302e020100300506032b657004220420", "hex");
  const privateKey = createPrivateKey({ key: Buffer.concat([pkcs8Prefix, randomBytes(32)]), format: "der", type: "pkcs8" });
  const publicKey = createPublicKey(privateKey);
  const raw = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const keyId = randomBytes(8);
  const keyLine = Buffer.concat([Buffer.from("Ed"), keyId, raw]).toString("base64");
  const keyFile = `untrusted comment: minisign public key ${keyId.toString("hex").toUpperCase()}\n${keyLine}\n`;

  function signFile(data, trustedComment) {
    // "ED": the signed message is the BLAKE2b-512 hash of the data.
    const hash = createHash("blake2b512").update(data).digest();
    const signature = sign(null, hash, privateKey);
    const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), privateKey);
    return [
      "untrusted comment: signature from a throw-away test key",
      Buffer.concat([Buffer.from("ED"), keyId, signature]).toString("base64"),
      `trusted comment: ${trustedComment}`,
      global.toString("base64"),
      "",
    ].join("\n");
  }
  return { publicKey: Buffer.from(keyFile).toString("base64"), keyLine, signFile };
}

/**
 * Serves /latest.json. Mode "none" offers `currentVersion` (no update), "offer" offers `version`;
 * the package itself is never installed by the tests.
 */
export async function startManifestServer({ currentVersion, version }) {
  const key = makeMinisignKey();
  const pkg = Buffer.from("#!/bin/sh\necho not a real update\n");
  const state = { mode: "none", requests: 0 };
  const server = await listen((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    if (url.pathname === "/latest.json") {
      state.requests += 1;
      const offered = state.mode === "offer" ? version : currentVersion;
      const signature = key.signFile(pkg, `timestamp:${Math.floor(Date.now() / 1000)}\tfile:trawlex`);
      sendJson(res, 200, {
        version: offered,
        notes: "A test release",
        pub_date: "2026-03-20T12:00:00Z",
        platforms: {
          "linux-x86_64": { url: `${base}/trawlex`, signature: Buffer.from(signature).toString("base64") },
        },
      });
      return;
    }
    if (url.pathname === "/trawlex") {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": pkg.length });
      res.end(pkg);
      return;
    }
    res.writeHead(404).end();
  });
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    state,
    endpoint: `${base}/latest.json`,
    publicKey: key.publicKey,
    setMode(mode) { state.mode = mode; },
    close: () => new Promise((r) => { server.close(r); server.closeAllConnections(); }),
  };
}

/**
 * Answers the issue tracker's two mutations at /graphql and takes uploads at /upload/<n>. Mode "ok"
 * files the issue; mode "error" answers every call with a GraphQL error `errorMessage`.
 */
export async function startTrackerServer({ apiKey, errorMessage }) {
  const state = { mode: "ok", issues: [], uploads: [], rejectedAuth: 0 };
  const server = await listen(async (req, res) => {
    const body = await readBody(req);
    const url = new URL(req.url, "http://127.0.0.1");
    if (req.method === "PUT" && url.pathname.startsWith("/upload/")) {
      state.uploads.push({ path: url.pathname, bytes: body.length, marker: req.headers["x-test-upload"] });
      res.writeHead(200).end();
      return;
    }
    if (req.method !== "POST" || url.pathname !== "/graphql") {
      res.writeHead(404).end();
      return;
    }
    if (req.headers.authorization !== apiKey) {
      state.rejectedAuth += 1;
      sendJson(res, 200, { errors: [{ message: "Authentication required" }] });
      return;
    }
    let request;
    try {
      request = JSON.parse(body.toString("utf8"));
    } catch {
      sendJson(res, 400, { errors: [{ message: "bad JSON" }] });
      return;
    }
    if (state.mode === "error") {
      sendJson(res, 200, { data: null, errors: [{ message: errorMessage }] });
      return;
    }
    const query = String(request.query ?? "");
    const variables = request.variables ?? {};
    if (query.includes("fileUpload(")) {
      const slot = state.uploads.length + 1;
      sendJson(res, 200, {
        data: {
          fileUpload: {
            uploadFile: {
              uploadUrl: `${base}/upload/${slot}`,
              assetUrl: `${base}/assets/${encodeURIComponent(variables.filename ?? "file")}`,
              headers: [{ key: "x-test-upload", value: `slot-${slot}` }],
            },
          },
        },
      });
      return;
    }
    if (query.includes("issueCreate(")) {
      state.issues.push(variables.input ?? {});
      sendJson(res, 200, {
        data: { issueCreate: { success: true, issue: { url: `${base}/issue/${state.issues.length}` } } },
      });
      return;
    }
    sendJson(res, 200, { errors: [{ message: "unknown operation" }] });
  });
  const base = `http://127.0.0.1:${server.address().port}`;
  return {
    state,
    endpoint: `${base}/graphql`,
    setMode(mode) { state.mode = mode; },
    close: () => new Promise((r) => { server.close(r); server.closeAllConnections(); }),
  };
}
