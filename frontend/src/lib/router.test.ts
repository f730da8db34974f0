import { describe, expect, test } from 'vitest';
import { get } from 'svelte/store';
import { askConfirm, confirmQuestion } from './confirm';
import { highlightedSection, Router, type HistoryLike, type Route } from './router';

// A browser history: one stack, a position, and a history event after every step that moves.
class FakeHistory implements HistoryLike {
  stack: unknown[] = [null];
  at = 0;
  router?: Router;
  get state() {
    return this.stack[this.at];
  }
  pushState(state: unknown) {
    this.stack = [...this.stack.slice(0, this.at + 1), state];
    this.at++;
  }
  replaceState(state: unknown) {
    this.stack[this.at] = state;
  }
  go(delta: number) {
    const to = this.at + delta;
    if (delta === 0 || to < 0 || to >= this.stack.length) return;
    this.at = to;
    void this.router?.onPopState(this.state);
  }
  back() {
    this.go(-1);
  }
  forward() {
    this.go(1);
  }
}

const settle = () => new Promise((r) => setTimeout(r, 0));
const key = (k: string, mods: Partial<{ ctrlKey: boolean; shiftKey: boolean; metaKey: boolean }> = {}) => {
  let prevented = false;
  return {
    event: {
      key: k,
      altKey: true,
      ctrlKey: false,
      shiftKey: false,
      metaKey: false,
      ...mods,
      preventDefault: () => {
        prevented = true;
      },
    },
    prevented: () => prevented,
  };
};

function setup() {
  const history = new FakeHistory();
  const router = new Router(history, 'run1');
  history.router = router;
  return { history, router, name: () => router.current().name };
}

describe('router history', () => {
  test('the page load marks its entry; going to the current route adds none', async () => {
    const { history, router, name } = setup();
    expect(history.stack).toEqual([{ run: 'run1', index: 0 }]);
    await router.go({ name: 'diary' });
    await router.go({ name: 'diary' });
    expect(history.stack).toHaveLength(2);
    router.onKey(key('ArrowLeft').event);
    await settle();
    expect(name()).toBe('library');
  });

  test('three steps, back twice, a new step: the forward entries are gone and Alt+Right does nothing', async () => {
    const { router, name } = setup();
    for (const r of [{ name: 'diary' }, { name: 'stats' }, { name: 'watchlist' }] as Route[]) await router.go(r);
    router.onKey(key('ArrowLeft').event);
    await settle();
    router.onKey(key('ArrowLeft').event);
    await settle();
    expect(name()).toBe('diary');
    await router.go({ name: 'settings' });
    expect(router.snapshot().entries.map((e) => e.name)).toEqual(['library', 'diary', 'settings']);
    router.onKey(key('ArrowRight').event);
    await settle();
    expect(name()).toBe('settings');
    router.onKey(key('ArrowLeft').event);
    await settle();
    expect(name()).toBe('diary');
  });

  test('routes with other parameters are other entries; replace overwrites the current one', async () => {
    const { history, router } = setup();
    await router.go({ name: 'work', id: 'a' });
    await router.go({ name: 'work', id: 'b' }, true);
    expect(history.stack).toHaveLength(2);
    expect(router.snapshot().entries).toEqual([{ name: 'library' }, { name: 'work', id: 'b' }]);
  });

  test('entries of an earlier page load, or unknown ones, do nothing', async () => {
    const { router, name } = setup();
    await router.go({ name: 'diary' });
    await router.onPopState({ run: 'older', index: 0 });
    await router.onPopState({ run: 'run1', index: 7 });
    await router.onPopState(null);
    expect(name()).toBe('diary');
  });

  test('Alt with Ctrl, Shift or the system key is not the shortcut; the shortcut suppresses the default', () => {
    const { router } = setup();
    for (const mods of [{ ctrlKey: true }, { shiftKey: true }, { metaKey: true }]) {
      const k = key('ArrowLeft', mods);
      router.onKey(k.event);
      expect(k.prevented()).toBe(false);
    }
    const k = key('ArrowLeft');
    router.onKey(k.event);
    expect(k.prevented()).toBe(true);
  });
});

describe('leave guard', () => {
  const discardGuard = () =>
    askConfirm({ title: 'Discard changes?', message: '', confirm: 'Discard', cancel: 'Keep editing', danger: true });

  test('a refusing guard keeps route, history and guard; accepting proceeds and drops the guard', async () => {
    const { history, router, name } = setup();
    await router.go({ name: 'new-work' });
    router.setLeaveGuard(discardGuard);
    const leaving = router.go({ name: 'diary' });
    get(confirmQuestion)?.answer(false);
    await leaving;
    expect([name(), history.stack.length, router.snapshot().guarded]).toEqual(['new-work', 2, true]);
    const again = router.go({ name: 'diary' });
    get(confirmQuestion)?.answer(true);
    await again;
    expect([name(), router.snapshot().guarded]).toEqual(['diary', false]);
  });

  test('Alt+Left refused is undone in the browser history too', async () => {
    const { history, router, name } = setup();
    await router.go({ name: 'diary' });
    await router.go({ name: 'new-work' });
    router.setLeaveGuard(discardGuard);
    router.onKey(key('ArrowLeft').event);
    await settle();
    get(confirmQuestion)?.answer(false);
    await settle();
    await settle();
    expect(name()).toBe('new-work');
    expect(history.at).toBe(2);
    // The skipped event is spent: the next step back works once allowed.
    router.setLeaveGuard(undefined);
    router.onKey(key('ArrowLeft').event);
    await settle();
    expect(name()).toBe('diary');
  });

  test('a second navigation while the question is open answers the first false and asks anew', async () => {
    const { router, name } = setup();
    await router.go({ name: 'new-work' });
    router.setLeaveGuard(discardGuard);
    const first = router.go({ name: 'diary' });
    const second = router.go({ name: 'stats' });
    await first;
    expect(name()).toBe('new-work');
    get(confirmQuestion)?.answer(true);
    await second;
    expect(name()).toBe('stats');
  });
});

test('highlighted section', () => {
  const cases: [Route, string][] = [
    [{ name: 'import' }, 'settings'],
    [{ name: 'settings', section: 'sync' }, 'settings'],
    [{ name: 'diary' }, 'diary'],
    [{ name: 'work', id: 'x', from: 'wishlist' }, 'wishlist'],
    [{ name: 'work', id: 'x' }, 'library'],
    [{ name: 'source-match' }, 'library'],
    [{ name: 'new-work' }, 'library'],
  ];
  for (const [route, section] of cases) expect(highlightedSection(route)).toBe(section);
});

test('libraryChanged raises the version', () => {
  const { router } = setup();
  router.libraryChanged();
  router.libraryChanged();
  expect(get(router.libraryVersion)).toBe(2);
});
