import { describe, expect, test } from 'vitest';
import { applyBackdropOpacity, applyTheme, clampBackdropOpacity, storedTheme, themeStorageKey } from './themes';

function memoryStorage(initial: Record<string, string> = {}, failing = false) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k: string) => {
      if (failing) throw new Error('denied');
      return data.get(k) ?? null;
    },
    setItem: (k: string, v: string) => {
      if (failing) throw new Error('denied');
      data.set(k, v);
    },
  };
}

function fakeRoot() {
  const props = new Map<string, string>();
  return {
    dataset: {} as Record<string, string>,
    style: { setProperty: (k: string, v: string) => props.set(k, v) },
    props,
  };
}

describe('remembered theme', () => {
  const cases: [Record<string, string>, boolean, string][] = [
    [{}, false, 'dark'],
    [{ [themeStorageKey]: 'wood' }, false, 'wood'],
    [{ [themeStorageKey]: 'darkwood' }, false, 'darkwood'],
    [{ [themeStorageKey]: 'sepia' }, false, 'dark'],
    [{ [themeStorageKey]: 'Light' }, false, 'dark'],
    [{ [themeStorageKey]: 'light' }, true, 'dark'],
  ];
  test.each(cases)('%j (storage failing: %s)', (stored, failing, expected) => {
    expect(storedTheme(memoryStorage(stored, failing))).toBe(expected);
  });

  test('applying sets theme and scheme on the root and remembers the theme; a refused write is ignored', () => {
    const root = fakeRoot();
    const storage = memoryStorage();
    applyTheme('darkwood', root as unknown as HTMLElement, storage);
    expect(root.dataset).toEqual({ theme: 'darkwood', scheme: 'dark' });
    expect(storage.data.get(themeStorageKey)).toBe('darkwood');
    applyTheme('light', root as unknown as HTMLElement, memoryStorage({}, true));
    expect(root.dataset).toEqual({ theme: 'light', scheme: 'light' });
  });
});

test('backdrop opacity: rounded, held within 0 to 10, 5 when absent', () => {
  const cases: [number | null, number][] = [
    [12, 10],
    [4.6, 5],
    [null, 5],
    [-3, 0],
    [0, 0],
    [7, 7],
  ];
  for (const [value, expected] of cases) expect(clampBackdropOpacity(value)).toBe(expected);
  const root = fakeRoot();
  applyBackdropOpacity(clampBackdropOpacity(12), root as unknown as HTMLElement);
  expect(root.props.get('--backdrop-opacity')).toBe('0.1');
  applyBackdropOpacity(clampBackdropOpacity(null), root as unknown as HTMLElement);
  expect(root.props.get('--backdrop-opacity')).toBe('0.05');
});

test('the style sheet gives every theme the same 51 properties, darkwood the colours of dark', async () => {
  const { readFileSync } = await import('node:fs');
  const css = readFileSync(new URL('../styles/themes.css', import.meta.url), 'utf8');
  const rules = new Map<string, Map<string, string>>();
  for (const m of css.matchAll(/:root\[data-theme='(\w+)'\] \{([^}]*)\}/g)) {
    const props = new Map<string, string>();
    for (const line of (m[2] as string).split(';')) {
      const at = line.indexOf(':');
      if (at > 0) props.set(line.slice(0, at).trim(), line.slice(at + 1).trim());
    }
    rules.set(m[1] as string, props);
  }
  expect([...rules.keys()]).toEqual(['dark', 'light', 'wood', 'darkwood']);
  for (const props of rules.values()) expect([...props.keys()]).toEqual([...(rules.get('dark') as Map<string, string>).keys()]);
  expect(rules.get('dark')?.size).toBe(51);
  const dark = rules.get('dark') as Map<string, string>;
  const wood = rules.get('wood') as Map<string, string>;
  for (const [k, v] of rules.get('darkwood') as Map<string, string>) {
    const shelf = k.startsWith('--shelf-') || k === '--color-shelf';
    expect(v).toBe(shelf ? wood.get(k) : dark.get(k));
  }
});
