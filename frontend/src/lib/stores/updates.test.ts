import { get } from 'svelte/store';
import { describe, expect, it, vi } from 'vitest';
import type { UpdateOffer, UpdateProgress } from '../transport';
import { makeUpdateStore, offerShown, scheduleAutomaticCheck, type UpdateDeps } from './updates';

const offer: UpdateOffer = { rid: 7, currentVersion: '0.9.0-beta.19', version: '0.9.1', date: null, body: 'Notes' };

function deps(over: Partial<UpdateDeps> = {}): UpdateDeps {
  return {
    check: vi.fn(async () => offer),
    downloadAndInstall: vi.fn(async () => {}),
    restart: vi.fn(async () => {}),
    warn: vi.fn(),
    ...over,
  };
}

describe('update checks', () => {
  const answers: [string, () => Promise<boolean>, boolean][] = [
    ['a build without an address', async () => false, false],
    ['a build with one', async () => true, true],
    // An older host that does not know the question keeps checking as before.
    ['a host that refuses the question', () => Promise.reject(new Error('not allowed')), true],
  ];
  it.each(answers)('%s: configured is known once, and checks are sent only when it is', async (_, configured, known) => {
    const d = deps({ configured: vi.fn(configured) });
    const store = makeUpdateStore(d);
    await store.check(true);
    await store.check();
    expect(get(store).configured).toBe(known);
    expect(d.check).toHaveBeenCalledTimes(known ? 2 : 0);
    expect(d.configured).toHaveBeenCalledTimes(1);
    expect(get(store).state).toBe(known ? 'available' : 'idle');
  });

  it('offers, forgets after a check that finds nothing, and keeps what it held on a failure', async () => {
    let answer: UpdateOffer | null = offer;
    let fail = false;
    const d = deps({
      check: vi.fn(async () => {
        if (fail) throw 'offline';
        return answer;
      }),
    });
    const store = makeUpdateStore(d);
    await store.check();
    expect(get(store)).toMatchObject({ state: 'available', update: offer, dismissed: false });
    expect(offerShown(get(store))).toBe(true);
    store.dismiss();
    expect(offerShown(get(store))).toBe(false);
    answer = null;
    await store.check();
    expect(get(store)).toMatchObject({ state: 'latest', update: null, dismissed: false });
    answer = offer;
    await store.check();
    expect(offerShown(get(store))).toBe(true);
    fail = true;
    await store.check(true);
    expect(get(store)).toMatchObject({ state: 'idle', update: offer });
    await store.check();
    expect(get(store)).toMatchObject({ state: 'failed', update: offer });
    expect(d.warn).toHaveBeenCalledWith('could not look for updates', 'offline');
  });

  it('runs one check at a time', async () => {
    let finish: (v: UpdateOffer | null) => void = () => {};
    const d = deps({ check: vi.fn(() => new Promise<UpdateOffer | null>((r) => (finish = r))) });
    const store = makeUpdateStore(d);
    const first = store.check();
    void store.check();
    finish(null);
    await first;
    expect(d.check).toHaveBeenCalledTimes(1);
  });
});

describe('installing', () => {
  const cases: { name: string; events: UpdateProgress[]; seen: (number | null)[] }[] = [
    {
      name: 'a known size',
      events: [
        { event: 'Started', data: { contentLength: 200 } },
        { event: 'Progress', data: { chunkLength: 50 } },
        { event: 'Progress', data: { chunkLength: 250 } },
        { event: 'Finished' },
      ],
      seen: [0, 0.25, 1, 1],
    },
    {
      name: 'no size',
      events: [{ event: 'Started', data: {} }, { event: 'Progress', data: { chunkLength: 50 } }, { event: 'Finished' }],
      seen: [null, null, 1],
    },
  ];
  for (const c of cases) {
    it(`reports progress with ${c.name}, then restarts`, async () => {
      const seen: (number | null)[] = [];
      const d = deps({
        downloadAndInstall: vi.fn(async (_rid: number, on: (p: UpdateProgress) => void) => {
          for (const e of c.events) {
            on(e);
            seen.push(get(store).progress);
          }
        }),
      });
      const store = makeUpdateStore(d);
      await store.check();
      await store.install();
      expect(seen).toEqual(c.seen);
      expect(d.downloadAndInstall).toHaveBeenCalledWith(7, expect.any(Function));
      expect(d.restart).toHaveBeenCalledTimes(1);
    });
  }

  it('shows a failure, keeps the offer and clears the failure when tried again', async () => {
    let attempt = 0;
    let during: boolean | null = null;
    const d = deps({
      downloadAndInstall: vi.fn(async () => {
        attempt += 1;
        during = get(store).installFailed;
        if (attempt === 1) throw 'signature';
      }),
    });
    const store = makeUpdateStore(d);
    await store.install(); // nothing offered yet: nothing happens
    expect(d.downloadAndInstall).not.toHaveBeenCalled();
    await store.check();
    await store.install();
    expect(get(store)).toMatchObject({ state: 'available', installFailed: true });
    expect(offerShown(get(store))).toBe(true);
    expect(d.restart).not.toHaveBeenCalled();
    await store.install();
    expect(during).toBe(false);
    expect(d.restart).toHaveBeenCalledTimes(1);
  });
});

describe('the automatic check', () => {
  function harness(checkUpdates: boolean) {
    let notify: (done: boolean, welcome: boolean) => void = () => {};
    const timers: (() => void)[] = [];
    const check = vi.fn();
    scheduleAutomaticCheck({
      watch: (on) => {
        notify = on;
        return () => (notify = () => {});
      },
      checkUpdates: () => checkUpdates,
      check,
      setTimer: (fn) => timers.push(fn),
    });
    return { notify: (d: boolean, w: boolean) => notify(d, w), timers, check };
  }

  it('waits for the start checks and a closed welcome, and runs once', async () => {
    const h = harness(true);
    h.notify(false, false);
    h.notify(true, true);
    expect(h.timers).toHaveLength(0);
    h.notify(true, false);
    h.notify(true, false);
    expect(h.timers).toHaveLength(1);
    h.timers[0]?.();
    expect(h.check).toHaveBeenCalledTimes(1);
  });

  it('does not check when the setting is off at that moment', () => {
    const h = harness(false);
    h.notify(true, false);
    h.timers[0]?.();
    expect(h.check).not.toHaveBeenCalled();
  });
});
