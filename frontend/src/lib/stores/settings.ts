// The settings record as the core last answered it. Nothing changes before the core has answered.
import { derived, get, writable } from 'svelte/store';
import { api } from '../api';
import { i18n } from '../i18n';
import { applyBackdropOpacity, applyTheme, clampBackdropOpacity, themeOf } from '../themes';
import type { AppSettings, LibraryView, ThemeName, TitleDisplay, UiLanguage } from '../types';

export function defaultSettings(): AppSettings {
  return {
    uiLanguage: 'en',
    theme: 'dark',
    library: {
      sort: 'title',
      descending: false,
      posterWidth: 160,
      mode: 'works',
      editionSort: 'title',
      editionDescending: false,
    },
    coverFrame: null,
    backdropOpacity: null,
    wishlistMenu: null,
    subcategoriesInParent: null,
    sampleButton: null,
    keepOriginalImages: null,
    syncDeviceName: null,
    mediainfoPath: null,
    checkUpdates: null,
    titleDisplay: null,
    secondaryTitles: null,
  };
}

// A setting left absent reads as its default.
export interface EffectiveSettings {
  coverFrame: boolean;
  backdropOpacity: number;
  wishlistMenu: boolean;
  subcategoriesInParent: boolean;
  keepOriginalImages: boolean;
  sampleButton: boolean;
  checkUpdates: boolean;
  titleDisplay: TitleDisplay;
  secondaryTitles: TitleDisplay[];
}

export function effectiveSettings(s: AppSettings): EffectiveSettings {
  return {
    coverFrame: s.coverFrame ?? themeOf(s.theme).coverFrame,
    backdropOpacity: clampBackdropOpacity(s.backdropOpacity),
    wishlistMenu: s.wishlistMenu ?? true,
    subcategoriesInParent: s.subcategoriesInParent ?? true,
    keepOriginalImages: s.keepOriginalImages ?? false,
    sampleButton: s.sampleButton ?? true,
    checkUpdates: s.checkUpdates ?? true,
    titleDisplay: s.titleDisplay ?? 'interface',
    secondaryTitles: s.secondaryTitles ?? ['original'],
  };
}

const store = writable<AppSettings>(defaultSettings());

export function applySettings(settings: AppSettings): void {
  store.set(settings);
  i18n.setLocale(settings.uiLanguage);
  applyTheme(settings.theme);
  applyBackdropOpacity(clampBackdropOpacity(settings.backdropOpacity));
}

async function through(call: Promise<AppSettings>): Promise<AppSettings> {
  const settings = await call;
  applySettings(settings);
  return settings;
}

export const settingsStore = {
  subscribe: store.subscribe,
  effective: derived(store, effectiveSettings),
  current: () => get(store),
  load: () => through(api.getSettings()),
  setUiLanguage: (language: UiLanguage) => through(api.setUiLanguage({ language })),
  setTheme: (theme: ThemeName) => through(api.setTheme({ theme })),
  setCoverFrame: (frame: boolean) => through(api.setCoverFrame({ frame })),
  setBackdropOpacity: (percent: number) => through(api.setBackdropOpacity({ percent })),
  setWishlistMenu: (shown: boolean) => through(api.setWishlistMenu({ shown })),
  setSubcategoriesInParent: (shown: boolean) => through(api.setSubcategoriesInParent({ shown })),
  setSampleButton: (shown: boolean) => through(api.setSampleButton({ shown })),
  setKeepOriginalImages: (keep: boolean) => through(api.setKeepOriginalImages({ keep })),
  setCheckUpdates: (check: boolean) => through(api.setCheckUpdates({ check })),
  setTitleDisplay: (display: TitleDisplay) => through(api.setTitleDisplay({ display })),
  setSecondaryTitles: (titles: TitleDisplay[]) => through(api.setSecondaryTitles({ titles })),
  setLibraryView: (view: LibraryView) => through(api.setLibraryView({ view })),
};
