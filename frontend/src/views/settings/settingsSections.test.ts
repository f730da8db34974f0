import { describe, expect, test } from 'vitest';
import { chooseSettingsSection, settingsGroups, settingsSectionIds } from './settingsSections';

describe('settings sections', () => {
  test('sixteen sections in five groups, About alone in its group', () => {
    expect(settingsSectionIds).toHaveLength(16);
    expect(new Set(settingsSectionIds).size).toBe(16);
    expect(settingsGroups.map((g) => g.id)).toEqual(['preferences', 'library', 'data', 'tools', 'about']);
    expect(settingsGroups.at(-1)?.sections).toEqual(['about']);
  });

  test.each([
    ['about', 'sync', 'about'],
    ['nope', 'sync', 'sync'],
    [undefined, 'backup', 'backup'],
    ['', 'general', 'general'],
    ['toString', 'links', 'links'],
    [42, 'general', 'general'],
  ] as const)('route section %j with %j last shown: %j', (requested, last, shown) => {
    expect(chooseSettingsSection(requested, last)).toBe(shown);
  });
});
