// The outside components the build ships, with their licences, as shown in Settings → About.
import list from './licenses.json';

export interface LicenseEntry {
  name: string;
  url: string;
  license: string;
  // The npm package bundled into the page, for the entries that are one.
  package?: string;
  notice?: string;
  text?: string;
}

export const licenses: readonly LicenseEntry[] = list as LicenseEntry[];
