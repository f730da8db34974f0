// Which component draws each section of the settings page; a section without one shows nothing yet.
import type { Component } from 'svelte';
import AboutSection from './AboutSection.svelte';
import BackupSection from './BackupSection.svelte';
import GeneralSection from './GeneralSection.svelte';
import MediainfoSection from './sections/MediainfoSection.svelte';
import type { SettingsSectionId } from './settingsSections';

export const sectionComponents: Partial<Record<SettingsSectionId, Component>> = {
  general: GeneralSection,
  backup: BackupSection,
  mediainfo: MediainfoSection,
  about: AboutSection,
};
