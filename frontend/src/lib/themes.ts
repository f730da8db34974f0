// The four themes, the remembered theme, and the backdrop opacity of the light scheme.
import type { ThemeName } from './types';

export interface Theme {
  name: ThemeName;
  scheme: 'dark' | 'light';
  coverFrame: boolean;
  shelves: boolean;
}

export const themes: readonly Theme[] = [
  { name: 'dark', scheme: 'dark', coverFrame: true, shelves: false },
  { name: 'light', scheme: 'light', coverFrame: false, shelves: false },
  { name: 'wood', scheme: 'dark', coverFrame: true, shelves: true },
  { name: 'darkwood', scheme: 'dark', coverFrame: true, shelves: true },
];

export const themeStorageKey = 'rvh-theme';

export function themeOf(name: unknown): Theme {
  return themes.find((t) => t.name === name) ?? (themes[0] as Theme);
}

export function isThemeName(value: unknown): value is ThemeName {
  return themes.some((t) => t.name === value);
}

interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

function localStore(): StorageLike | undefined {
  try {
    return typeof localStorage === 'undefined' ? undefined : localStorage;
  } catch {
    return undefined;
  }
}

export function storedTheme(storage: StorageLike | undefined = localStore()): ThemeName {
  try {
    const value = storage?.getItem(themeStorageKey);
    return isThemeName(value) ? value : 'dark';
  } catch {
    return 'dark';
  }
}

// The host may hand over a way to set the window frame's colours; the page works without one.
let windowTheme: ((scheme: 'dark' | 'light') => unknown) | undefined;

export function setWindowThemeRequest(request: ((scheme: 'dark' | 'light') => unknown) | undefined): void {
  windowTheme = request;
}

export function applyTheme(
  name: ThemeName,
  root: HTMLElement = document.documentElement,
  storage: StorageLike | undefined = localStore(),
): void {
  const theme = themeOf(name);
  root.dataset.theme = theme.name;
  root.dataset.scheme = theme.scheme;
  try {
    storage?.setItem(themeStorageKey, theme.name);
  } catch {
    // Storage full or refused: the settings still hold the theme.
  }
  try {
    void Promise.resolve(windowTheme?.(theme.scheme)).catch(() => {});
  } catch {
    // The page keeps its own colours.
  }
}

export const backdropOpacityRange = { min: 0, max: 10, default: 5 } as const;

export function clampBackdropOpacity(value: number | null | undefined): number {
  if (value === null || value === undefined || !Number.isFinite(value)) return backdropOpacityRange.default;
  return Math.min(backdropOpacityRange.max, Math.max(backdropOpacityRange.min, Math.round(value)));
}

export function applyBackdropOpacity(value: number, root: HTMLElement = document.documentElement): void {
  root.style.setProperty('--backdrop-opacity', String(value / 100));
}
