import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { expect, test } from './host';

type Transport = typeof import('../src/lib/transport');
declare global {
  interface Window {
    transport: Transport;
  }
}

// The rejection value of a call, as the page's error handling receives it.
function failure(call: Promise<unknown>): Promise<unknown> {
  return call.then(
    () => 'resolved',
    (e: unknown) => e,
  );
}

test('get_settings round trip through the transport', async ({ page, host }) => {
  await host.open(page);
  const settings = await page.evaluate(() => window.transport.invoke<Record<string, unknown>>('get_settings'));
  expect(typeof settings).toBe('object');
  expect(settings).not.toBeNull();
  expect(Array.isArray(settings)).toBe(false);
});

test('an unknown command is refused with its text', async ({ page, host }) => {
  await host.open(page);
  const answer = await page.evaluate(() =>
    window.transport.invoke('get_Settings').then(
      () => 'resolved',
      (e: unknown) => e,
    ),
  );
  expect(answer).toBe('Command get_Settings not found');
});

test('a platform command outside the grant is refused; a granted one answers', async ({ page, host }) => {
  await host.open(page);
  const refused = await page.evaluate(() =>
    Promise.all(
      ['plugin:opener|open_url', 'plugin:dialog|message', 'plugin:window|set_title', 'plugin:process|exit'].map((c) =>
        window.transport.invoke(c, { url: 'https://example.org/' }).then(
          () => 'resolved',
          (e: unknown) => e,
        ),
      ),
    ),
  );
  expect(refused).toEqual([
    'Command plugin:opener|open_url not allowed by ACL',
    'Command plugin:dialog|message not allowed by ACL',
    'Command plugin:window|set_title not allowed by ACL',
    'Command plugin:process|exit not allowed by ACL',
  ]);
  expect(await page.evaluate(() => window.transport.appVersion())).toBe('0.9.0-beta.19');
});

test('argument errors come back as texts naming key and command', async ({ page, host }) => {
  await host.open(page);
  const answers = await page.evaluate(() =>
    Promise.all([
      window.transport.invoke('set_backdrop_opacity', { percent: 256 }).catch((e: unknown) => e),
      window.transport.invoke('diary', { query: {}, titleLanguage: 'en', limit: -1 }).catch((e: unknown) => e),
      window.transport.invoke('delete_tag', {}).catch((e: unknown) => e),
    ]),
  );
  expect(String(answers[0])).toMatch(/^invalid args `percent` for command `set_backdrop_opacity`/);
  expect(String(answers[1])).toMatch(/^invalid args `limit` for command `diary`/);
  expect(String(answers[2])).toMatch(/^invalid args `id` for command `delete_tag`.*missing required key id/);
});

test('an event emitted natively reaches listen, and an ended subscription hears nothing', async ({ page, host }) => {
  await host.open(page);
  await page.evaluate(async () => {
    const w = window as unknown as { heard: unknown[]; stop: () => void };
    w.heard = [];
    w.stop = await window.transport.listen('sync-status', (e) => w.heard.push(e.payload));
  });
  // The stream must be open before the event is sent.
  await expect
    .poll(async () => {
      await host.emit('sync-status', { syncs: true, running: false, error: null, last: 1 });
      return page.evaluate(() => (window as unknown as { heard: unknown[] }).heard.length);
    })
    .toBeGreaterThan(0);
  const heard = await page.evaluate(() => (window as unknown as { heard: unknown[] }).heard[0]);
  expect(heard).toEqual({ syncs: true, running: false, error: null, last: 1 });

  await page.evaluate(() => (window as unknown as { stop: () => void }).stop());
  const before = await page.evaluate(() => (window as unknown as { heard: unknown[] }).heard.length);
  expect(await host.emit('sync-status', { syncs: false })).toBe(204);
  await page.waitForTimeout(300);
  expect(await page.evaluate(() => (window as unknown as { heard: unknown[] }).heard.length)).toBe(before);
  expect(await host.emit('not-an-event', {})).toBe(404);
});

test('an inline script is blocked by the content security policy', async ({ page, host }) => {
  await host.open(page);
  const outcome = await page.evaluate(
    () =>
      new Promise<{ ran: boolean; directive: string }>((done) => {
        let directive = '';
        document.addEventListener('securitypolicyviolation', (e) => (directive = e.effectiveDirective));
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true;';
        document.head.append(s);
        setTimeout(() => done({ ran: (window as unknown as { __inlineRan?: boolean }).__inlineRan === true, directive }), 200);
      }),
  );
  expect(outcome.ran).toBe(false);
  expect(outcome.directive).toBe('script-src-elem');
});

test('the token leaves the address bar and the cookie is out of the page\'s reach', async ({ page, host }) => {
  await host.open(page);
  expect(page.url()).toBe(`${host.origin}/`);
  expect(await page.evaluate(() => document.cookie)).toBe('');
  expect(await page.evaluate(() => window.transport.thumbBase())).toBe(`${host.origin}/thumb/`);
  // A picture the library's store does not hold answers 404, never cached and not shared with other origins.
  const thumb = await page.evaluate(async (base) => {
    const r = await fetch(base + 'a'.repeat(64) + '.jpg/320/auto');
    return { status: r.status, cache: r.headers.get('cache-control'), allow: r.headers.get('access-control-allow-origin') };
  }, await page.evaluate(() => window.transport.thumbBase()));
  expect(thumb).toEqual({ status: 404, cache: 'no-store', allow: null });
});

test('a page of another local port cannot call commands', async ({ page, host }) => {
  const other = createServer((_, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end('<!doctype html><title>other</title>');
  });
  await new Promise<void>((r) => other.listen(0, '127.0.0.1', r));
  const port = (other.address() as AddressInfo).port;
  try {
    // Logged in first, so the browser holds the cookie for 127.0.0.1.
    await page.goto(host.url);
    await page.goto(`http://127.0.0.1:${port}/`);
    const results = await page.evaluate(async (target) => {
      const attempt = async (init: RequestInit) => {
        try {
          const r = await fetch(`${target}/invoke/get_settings`, { credentials: 'include', ...init });
          return r.type === 'opaque' ? 'opaque' : String(r.status);
        } catch {
          return 'blocked';
        }
      };
      return [
        await attempt({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' }),
        await attempt({ method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: '{}' }),
      ];
    }, host.origin);
    expect(results[0]).toBe('blocked');
    expect(results[1]).toBe('opaque');
    // The no-cors attempt reached the host only to be turned away by the Origin check.
    const direct = await fetch(`${host.origin}/invoke/get_settings`, {
      method: 'POST',
      headers: { 'Content-Type': 'text/plain', Origin: `http://127.0.0.1:${port}`, 'X-Reelhaven-Token': host.token },
      body: '{}',
    });
    expect(direct.status).toBe(403);
  } finally {
    other.close();
  }
});
