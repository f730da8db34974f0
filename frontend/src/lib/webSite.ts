// The product's web site: its address is a value of the build; a build without one shows no links to it.
import type { UiLanguage } from './types';

export type SitePage = 'home' | 'terms' | 'privacy';

const pagePaths: Record<SitePage, string> = { home: '', terms: 'terms/', privacy: 'privacy/' };

function builtAddress(): string | null {
  const value = (import.meta.env?.VITE_RVH_WEBSITE as string | undefined)?.trim() ?? '';
  return /^https:\/\/[^/?#\s]+$/.test(value.replace(/\/+$/, '')) ? value.replace(/\/+$/, '') : null;
}

export const webSiteAddress: string | null = builtAddress();

// The site has English and French pages; every other language reads the English ones.
export function webSiteLink(page: SitePage, language: UiLanguage, base: string | null = webSiteAddress): string | null {
  if (!base) return null;
  return `${base}/${language === 'fr' ? 'fr' : 'en'}/${pagePaths[page]}`;
}
