// Which component draws each section of the settings page; a section without one shows nothing yet.
import type { Component } from 'svelte';
import AboutSection from './AboutSection.svelte';
import BackupSection from './BackupSection.svelte';
import GeneralSection from './GeneralSection.svelte';
import DuplicatesSection from './sections/DuplicatesSection.svelte';
import ImportedDataSection from './sections/ImportedDataSection.svelte';
import LinksSection from './sections/LinksSection.svelte';
import LocationSection from './location/LocationSection.svelte';
import MediainfoSection from './sections/MediainfoSection.svelte';
import OrganizeSection from './sections/OrganizeSection.svelte';
import PostersSection from './sections/PostersSection.svelte';
import ProfilesSection from './sections/ProfilesSection.svelte';
import type { SettingsSectionId } from './settingsSections';
import ExtensionsSection from './extensions/ExtensionsSection.svelte';
import CleanupSection from './cleanup/CleanupSection.svelte';
import ExportSection from './export/ExportSection.svelte';
import ImportSection from '../import/ImportSection.svelte';
import SyncSection from './sync/SyncSection.svelte';

export const sectionComponents: Partial<Record<SettingsSectionId, Component>> = {
  general: GeneralSection,
  posters: PostersSection,
  location: LocationSection,
  backup: BackupSection,
  importedData: ImportedDataSection,
  profiles: ProfilesSection,
  links: LinksSection,
  organize: OrganizeSection,
  duplicates: DuplicatesSection,
  mediainfo: MediainfoSection,
  about: AboutSection,
  extensions: ExtensionsSection,
  cleanup: CleanupSection,
  export: ExportSection,
  import: ImportSection,
  sync: SyncSection,
};
