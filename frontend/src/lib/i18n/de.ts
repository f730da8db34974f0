// Deutsche Tabelle: Duzen, Anführungszeichen „…“.
import type { Messages } from './en';
import { isSingular, num } from './numbers';

const one = (n: number) => isSingular('de', n);
const n = (value: number) => num('de', value);

export const de: Messages = {
  nav: {
    main: 'Hauptmenü',
    library: 'Bibliothek',
    wishlist: 'Wunschliste',
    watchlist: 'Merkliste',
    diary: 'Tagebuch',
    stats: 'Statistiken',
    sample: 'Beispielbibliothek',
    settings: 'Einstellungen',
    moreCategories: (count: number) => `${n(count)} weitere anzeigen`,
    fewerCategories: 'Weniger anzeigen',
    subcategories: (name: string) => `Kategorien in „${name}“`,
  },
  diary: {
    count: (count: number) => (one(count) ? '1 Sichtung' : `${n(count)} Sichtungen`),
    rank: (rank: number) => (rank === 2 ? 'Erneut gesehen' : `${rank}. Sichtung`),
  },
  common: {
    save: 'Speichern',
    saving: 'Wird gespeichert…',
    cancel: 'Abbrechen',
    edit: 'Bearbeiten',
    delete: 'Löschen',
    add: 'Hinzufügen',
    remove: 'Entfernen',
    back: 'Zurück',
    move: 'Verschieben',
    moveHint: 'Ziehen oder die Pfeiltasten nach oben und unten nutzen',
    moveUp: 'Nach oben',
    moveDown: 'Nach unten',
    none: 'Keine',
    search: 'Suchen…',
    noMatch: 'Kein Treffer',
    create: (name: string) => `„${name}“ anlegen`,
    discardTitle: 'Änderungen verwerfen?',
    discardMessage: 'Deine Änderungen wurden nicht gespeichert.',
    discard: 'Verwerfen',
    keepEditing: 'Weiter bearbeiten',
    close: 'Schließen',
    savedWithWarnings: 'Gespeichert. Einige Werte wirken ungewöhnlich:',
    comingSoon: 'Diese Seite ist noch nicht verfügbar.',
    unset: '—',
    datePlaceholder: 'JJJJ, JJJJ-MM oder JJJJ-MM-TT',
    currency: 'Währung',
  },
  work: {
    allAges: 'Ohne Altersbeschränkung',
    noRating: 'Keine Bewertung',
    stars: (count: number) => (one(count) ? '1 Stern' : `${n(count)} Sterne`),
    ratingHint: 'Klicke noch einmal auf denselben Stern, um die Bewertung zu entfernen.',
    liked: 'Gefällt mir',
    likedHint: 'Gefällt mir: klicke, um das Herz zu entfernen',
    like: 'Gefällt mir',
  },
  links: {
    site: 'Seite',
    other: 'Sonstige',
    international: 'International',
    value: 'ID oder Link',
    addressPlaceholder: 'https://…',
    label: 'Bezeichnung',
    labelPlaceholder: 'Angezeigter Name (optional)',
    add: '+ Link hinzufügen',
    hint:
      'Füge die Adresse einer Seite ein: Seite und ID werden erkannt. Nur die ID wird behalten, der Link wird daraus neu gebildet.',
    openOn: (name: string) => `Auf ${name} öffnen`,
  },
  media: {
    running: (count: number) => (one(count) ? 'Prüfsumme wird berechnet' : `${n(count)} Prüfsummen werden berechnet`),
    stop: 'Stopp',
  },
  language: {
    placeholder: 'Sprache wählen…',
    other: 'Sonstige: selbst eintragen…',
    otherPlaceholder: 'z. B. Aramäisch, Latein, Hebräisch',
    backToList: 'Aus der Liste wählen',
  },
  issues: {
    required: 'Pflichtfeld.',
    out_of_range: 'Außerhalb des zulässigen Bereichs.',
    invalid_format: 'Unerwartetes Format.',
    invalid_checksum: 'Die Prüfziffer stimmt nicht.',
    duplicate: 'Doppelt.',
    inconsistent: 'Passt nicht zu anderen Werten.',
    unknown_reference: 'Unbekannter Wert.',
    summary: (count: number) => (one(count) ? '1 Feld braucht deine Aufmerksamkeit.' : `${n(count)} Felder brauchen deine Aufmerksamkeit.`),
  },
  format: {
    runtime: (hours: number, minutes: number) => (hours > 0 ? `${hours} Std. ${minutes} Min.` : `${minutes} Min.`),
    bitDepth: (bits: number) => `${bits} Bit`,
    kbps: (rate: string) => `${rate} kb/s`,
    fps: (rate: string) => `${rate} fps`,
    regions: {
      EU: 'Europa',
    },
    historicalCountries: {
      SU: 'Sowjetunion',
      XC: 'Tschechoslowakei',
      XG: 'DDR',
      YU: 'Jugoslawien',
      CS: 'Serbien und Montenegro',
      AN: 'Niederländische Antillen',
    },
    languageVariants: {
      vff: 'VFF (Frankreich)',
      vfq: 'VFQ (Québec)',
      vfi: 'VFI (international)',
      'en-us': 'Englisch (USA)',
      'en-gb': 'Englisch (Großbritannien)',
      'es-es': 'Spanisch (Spanien)',
      'es-419': 'Spanisch (Lateinamerika)',
      'pt-pt': 'Portugiesisch (Portugal)',
      'pt-br': 'Portugiesisch (Brasilien)',
      'nl-be': 'Flämisch',
      'zh-tw': 'Mandarin (Taiwan)',
    },
  },
  sync: {
    indicator: {
      images: (done: number, total: number) => `Bilder ${n(done)} / ${n(total)}`,
      syncing: 'Synchronisiere…',
      offline: 'Offline',
      failed: 'Synchronisation fehlgeschlagen',
      synced: 'Synchronisiert',
      offlineHint: 'Der Server antwortet nicht; deine Änderungen gehen raus, sobald er wieder da ist.',
      lastSync: (when: string) => `Letzte Synchronisation: ${when}`,
      syncNow: 'Jetzt synchronisieren',
    },
  },
  libraryLocation: {
    blockedMatching: 'Warte, bis der Abgleich mit einer Quelle beendet ist.',
    blockedHash: 'Warte, bis die Prüfsummen berechnet sind.',
  },
  start: {
    settings: 'Die Einstellungen konnten nicht geladen werden: es gelten die Standardwerte.',
    libraryStatus: 'Der Zustand der Bibliothek konnte nicht gelesen werden.',
    referenceData: 'Kategorien, Genres und Schlagwörter konnten nicht geladen werden.',
    libraryConfig: 'Die Einstellungen dieser Bibliothek konnten nicht geladen werden.',
  },
  libraryUnavailable: {
    title: 'Die Bibliothek konnte nicht geöffnet werden',
    retry: 'Erneut versuchen',
    useDefault: 'Standardbibliothek öffnen',
    hint: 'Auf einer externen Festplatte? Schließe sie an und versuche es erneut. Oder öffne eine andere Bibliothek.',
  },
  lighten: {
    title: 'Bilder werden verkleinert',
    preparing: 'Eine Kopie der Bibliothek wird beiseitegelegt…',
    saved: (size: string) => `${size} bisher gespart`,
    done: (count: number, before: string, after: string) =>
      `${one(count) ? '1 Bild' : `${n(count)} Bilder`} verkleinert: ${before} → ${after}.`,
    none: 'Kein Bild konnte verkleinert werden.',
    stopped: ' Gestoppt: die übrigen sind unverändert.',
    unreadable: (count: number) => ` ${n(count)} konnten nicht gelesen werden (siehe Protokoll).`,
    stop: 'Stopp',
    close: 'Schließen',
  },
  sample: {
    buttonHint:
      'Eine Beispielsammlung von Filmen und Serien, um die App auszuprobieren. Wird beim ersten Mal heruntergeladen (einige zehn MB); deine eigene Bibliothek bleibt unberührt.',
    preparing: 'Beispielbibliothek…',
    downloading: 'Beispielbibliothek wird heruntergeladen',
    installing: 'Beispielbibliothek wird installiert…',
    stop: 'Stopp',
    close: 'Schließen',
  },
  extensions: {
    prepare: {
      running: 'Daten werden vorbereitet',
      starting: 'Wird gestartet…',
      percent: (value: number) => `${n(value)} %`,
      stop: 'Stopp',
    },
  },
  settings: {
    themes: {
      dark: 'Dunkel',
      light: 'Hell',
      wood: 'Holz',
      darkwood: 'Dunkel und Holz',
    },
  },
  errors: {
    generic: 'Etwas ist schiefgegangen.',
    io: 'Eine Datei konnte nicht gelesen oder geschrieben werden.',
    db: 'Die Datenbank der Bibliothek konnte nicht gelesen oder geschrieben werden.',
    'db.schema_too_new': 'Diese Bibliothek wurde mit einer neueren Version der Anwendung erstellt.',
    'db.migration': 'Die Aktualisierung dieser Bibliothek ist fehlgeschlagen. Sie blieb unverändert.',
    not_found: 'Dieser Eintrag existiert nicht mehr.',
    validation: 'Einige Felder brauchen deine Aufmerksamkeit.',
    'settings.invalid': 'Die Einstellungsdatei ist ungültig.',
    'work.has_children': 'Lösche zuerst ihre Staffeln und Episoden.',
    'image.unsupported': 'Diese Datei ist kein unterstütztes Bild (JPEG, PNG, WebP, GIF oder BMP).',
    'image.too_large': 'Dieses Bild ist größer als 50 MB.',
    'image.invalid': 'Dieses Bild ist beschädigt und kann nicht gelesen werden.',
    'image.download':
      'Das Bild konnte von dieser Adresse nicht heruntergeladen werden. Prüfe die Adresse und deine Verbindung; manche Seiten verweigern auch direkte Downloads.',
    'image.page':
      'Diese Adresse führt zu einer Webseite, nicht zu einem Bild. Klicke mit der rechten Maustaste auf das Bild, dann auf „Bildadresse kopieren“.',
    'work.merge_movies': 'Nur Filme können zusammengeführt werden, keine Serien, Staffeln oder Episoden.',
    'work.in_use':
      'Eine entfernte Staffel oder Episode ist in einer Ausgabe eingetragen. Ändere zuerst die Ausgabe und lösche sie dann.',
    'export.invalid': 'Diese Datei ist kein gültiger Reelhaven-Export oder sie ist beschädigt. Nichts wurde geändert.',
    'import.unknown_format':
      'Diese XML-Datei ist kein Sammlungsexport von DVD Profiler. In DVD Profiler: File → Export Profile Database, als XML.',
    'import.library_export':
      'Diese Datei ist der Export einer ganzen Bibliothek: Sie ersetzt eine Bibliothek, über Einstellungen → Export. Einzelne Ausgaben werden aus der Ausgabenansicht der Bibliothek exportiert.',
    'import.unreadable':
      'Diese Datei kann nicht als Tabelle gelesen werden. Speichere sie als CSV oder Excel (.xlsx), mit den Spaltennamen in der ersten Zeile.',
    'backup.invalid':
      'Diese Datei ist keine gültige Reelhaven-Sicherung oder sie ist beschädigt. Nichts wurde geändert.',
    'db.corrupted': 'Die Datenbank ist beschädigt. Nichts wurde geändert.',
    network: 'Die Website war nicht erreichbar. Prüfe deine Internetverbindung.',
    'extension.refused': 'Die Erweiterung hat diese Einstellung abgelehnt.',
    'source.unknown': 'Diese Datenquelle ist nicht verfügbar.',
    'extension.unknown': 'Diese Erweiterung ist nicht installiert.',
    'extension.unavailable': 'Diese Erweiterung kann nicht verwendet werden. Das Protokoll sagt, warum.',
    'extension.failed':
      'Die Erweiterung konnte nicht antworten. Prüfe deine Internetverbindung und versuche es dann erneut.',
    'extension.disabled': 'Diese Erweiterung ist ausgeschaltet (Einstellungen → Erweiterungen).',
    'extension.package': 'Diese Datei ist kein Erweiterungspaket für Reelhaven (.rvhx) oder sie ist beschädigt.',
    'extension.built_in':
      'Diese Erweiterung ist in die App eingebaut: Sie kann weder installiert noch entfernt werden.',
    'extension.busy': 'Diese Erweiterung bereitet ihre Daten vor: Warte, bis sie fertig ist, oder stoppe sie.',
    'source.failed': 'Die Quelle konnte nicht antworten. Das Protokoll sagt, warum.',
    secrets:
      'Der Schlüsselbund des Systems (GNOME Keyring oder ein anderer Secret Service) konnte nicht verwendet werden.',
    cancelled: 'Gestoppt.',
    busy: 'Etwas anderes läuft gerade (Prüfsummen von Dateien): versuche es danach erneut.',
    'mediainfo.missing': 'MediaInfo ist nicht verfügbar. Wähle eine Kopie in den Einstellungen.',
    'mediainfo.failed': 'MediaInfo konnte diese Datei nicht lesen.',
    'media.not_a_disc':
      'Dieser Ordner ist keine Disc: Er enthält keinen BDMV-Ordner (Blu-ray) und keinen VIDEO_TS-Ordner (DVD).',
    'library.missing': 'Der Ordner dieser Bibliothek wurde nicht gefunden.',
    'library.not_a_library': 'Dieser Ordner enthält keine Reelhaven-Bibliothek (keine Datei catalog.db).',
    'library.exists': 'Ein Ordner mit diesem Namen ist schon vorhanden: Wähle einen anderen Namen oder Ort.',
    'library.network':
      'Eine Bibliothek kann nicht auf einem Netzlaufwerk liegen: Ihre Datenbank könnte dort beschädigt werden. Bewahre stattdessen deine Sicherungen im Netzwerk auf.',
    'library.invalid_location':
      'Eine Bibliothek kann dort nicht hin: in sich selbst oder ins Stammverzeichnis eines Laufwerks.',
    'library.copy_mismatch': 'Die Kopie weicht vom Original ab. Die Bibliothek bleibt unverändert, wo sie war.',
    'library.unavailable': 'Keine Bibliothek ist geöffnet.',
    'library.changed': 'Inzwischen wurde eine andere Bibliothek geöffnet: nichts wurde hinzugefügt.',
    'sample.none': 'Die Beispielbibliothek ist noch nicht verfügbar. Versuche es später erneut.',
    'sample.app_too_old':
      'Die Beispielbibliothek braucht eine neuere Version der App. Aktualisiere zuerst die App (Einstellungen → Über).',
    'sample.damaged': 'Die heruntergeladene Beispielbibliothek war beschädigt. Versuche es erneut.',
    'sync.clock':
      'Die Uhr dieses oder eines anderen Geräts geht um mehr als eine Minute falsch. Stelle Datum und Uhrzeit richtig und synchronisiere dann erneut.',
    'sync.format':
      'Die synchronisierten Dateien sind beschädigt oder stammen von einer neueren Version der App. Aktualisiere die App auf diesem Gerät.',
    'sync.app_too_old':
      'Die synchronisierte Bibliothek stammt von einer neueren Version der App. Aktualisiere die App auf diesem Gerät (Einstellungen → Über).',
    'sync.off': 'Diese Bibliothek wird nicht synchronisiert.',
    'sync.on': 'Diese Bibliothek wird bereits synchronisiert. Beende zuerst ihre Synchronisation.',
    'sync.exists': 'Dort wird bereits eine Bibliothek synchronisiert: Tritt ihr stattdessen bei.',
    'sync.none': 'Dort wird noch keine Bibliothek synchronisiert.',
    'sync.other': 'Dort wird eine andere Bibliothek synchronisiert, nicht diese.',
    'sync.copied':
      'Diese Bibliothek wurde seit ihrer letzten Synchronisation kopiert oder wiederhergestellt. Tritt der synchronisierten Bibliothek erneut bei: Deine wird vorher gesichert.',
    'sync.folder_missing':
      'Der synchronisierte Ordner wurde nicht gefunden. Schließe sein Laufwerk an oder prüfe deine Cloud-Speicher-App.',
    'sync.sample': 'Die Beispielbibliothek wird nicht synchronisiert.',
    'sync.auth':
      'Der Sync-Server lehnt den Benutzernamen, das Passwort oder den Schlüssel ab. Prüfe sie unter Einstellungen → Synchronisation.',
    'sync.unreachable':
      'Der Sync-Server antwortet nicht. Prüfe die Verbindung und seine Adresse; die Synchronisation versucht es von selbst erneut.',
    'sync.full':
      'Auf dem Sync-Server ist kein Platz mehr. Schaffe dort Platz; die Synchronisation versucht es von selbst erneut.',
    'sync.server':
      'Der Sync-Server hat mit einem Fehler geantwortet. Die Synchronisation versucht es von selbst erneut.',
    'sync.server_folder_missing':
      'Dieser Ordner oder Bucket wurde auf dem Server nicht gefunden. Prüfe die Adresse und den Namen des Buckets.',
    'sync.service_unavailable': 'Diese Version der App kann sich nicht mit diesem Dienst verbinden.',
    'sync.not_granted': 'Google hat keinen Zugriff auf dein Drive gewährt: Nichts ist verbunden.',
    'sync.reconnect':
      'Google gewährt keinen Zugriff mehr auf dein Drive. Verbinde dich unter Einstellungen → Synchronisation erneut.',
    'sync.other_account':
      'Dies ist nicht das Konto, mit dem diese Bibliothek synchronisiert wird. Wähle auf der Seite von Google das Konto, das unter Einstellungen → Synchronisation angezeigt wird.',
    'sync.too_old':
      'Dieser Computer hat seit mehr als 90 Tagen nicht synchronisiert: was er verpasst hat, ist nicht mehr vorhanden. Tritt der Bibliothek erneut bei; deine wird vorher gesichert.',
    'sync.forgotten':
      'Ein anderer Computer hat diesen vergessen. Tritt der Bibliothek erneut bei; deine wird vorher gesichert.',
    'sync.incomplete': 'Änderungen von einem anderen Gerät kommen noch an. Synchronisiere gleich noch einmal.',
  },
};
