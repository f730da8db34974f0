// The sections of the settings page in their groups, and the section shown last in this page load.
export const settingsGroups = [
  { id: 'preferences', sections: ['general', 'posters'] },
  { id: 'library', sections: ['location', 'sync', 'backup', 'cleanup'] },
  { id: 'data', sections: ['importedData', 'profiles', 'links', 'extensions', 'mediainfo'] },
  { id: 'tools', sections: ['import', 'export', 'organize', 'duplicates'] },
  { id: 'about', sections: ['about'] },
] as const;

export type SettingsGroupId = (typeof settingsGroups)[number]['id'];
export type SettingsSectionId = (typeof settingsGroups)[number]['sections'][number];

export const settingsSectionIds: readonly SettingsSectionId[] = settingsGroups.flatMap((g) => g.sections);

export function isSettingsSection(value: unknown): value is SettingsSectionId {
  return typeof value === 'string' && (settingsSectionIds as readonly string[]).includes(value);
}

// Kept for the page load only: a reload starts again at General.
let lastShown: SettingsSectionId = 'general';

export function lastSettingsSection(): SettingsSectionId {
  return lastShown;
}

export function rememberSettingsSection(section: SettingsSectionId): void {
  lastShown = section;
}

// The route's section when it is one of the page's, otherwise the one shown last.
export function chooseSettingsSection(requested: unknown, last: SettingsSectionId = lastShown): SettingsSectionId {
  return isSettingsSection(requested) ? requested : last;
}
