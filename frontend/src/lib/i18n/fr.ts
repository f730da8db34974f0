// Table française : vouvoiement, guillemets « … », singulier pour 0 et 1.
import type { Messages } from './en';
import { isSingular, num } from './numbers';

const one = (n: number) => isSingular('fr', n);
const n = (value: number) => num('fr', value);

export const fr: Messages = {
  nav: {
    main: 'Principal',
    library: 'Bibliothèque',
    wishlist: 'Liste de souhaits',
    watchlist: 'À voir',
    diary: 'Visionnages',
    stats: 'Statistiques',
    sample: 'Bibliothèque d’exemple',
    settings: 'Paramètres',
    moreCategories: (count: number) => (count === 1 ? 'Afficher l’autre' : `Afficher les ${n(count)} autres`),
    fewerCategories: 'Afficher moins',
    subcategories: (name: string) => `Catégories dans « ${name} »`,
  },
  diary: {
    count: (count: number) => `${n(count)} ${one(count) ? 'visionnage' : 'visionnages'}`,
    rank: (rank: number) => (rank === 2 ? 'Revu' : `${rank}e visionnage`),
  },
  common: {
    save: 'Enregistrer',
    saving: 'Enregistrement…',
    cancel: 'Annuler',
    edit: 'Modifier',
    delete: 'Supprimer',
    add: 'Ajouter',
    remove: 'Retirer',
    back: 'Retour',
    move: 'Déplacer',
    moveHint: 'Glisser, ou utiliser les flèches haut et bas',
    moveUp: 'Monter',
    moveDown: 'Descendre',
    none: 'Aucun',
    search: 'Rechercher…',
    noMatch: 'Aucune correspondance',
    create: (name: string) => `Créer « ${name} »`,
    discardTitle: 'Abandonner les modifications ?',
    discardMessage: "Vos modifications n'ont pas été enregistrées.",
    discard: 'Abandonner',
    keepEditing: "Continuer l'édition",
    close: 'Fermer',
    savedWithWarnings: 'Enregistré. Certaines valeurs semblent inhabituelles :',
    comingSoon: 'Cette page n’est pas encore disponible.',
    unset: '—',
    datePlaceholder: 'AAAA, AAAA-MM ou AAAA-MM-JJ',
    currency: 'Devise',
  },
  work: {
    allAges: 'Tous publics',
    noRating: 'Pas de note',
    stars: (count: number) => `${n(count)} ${one(count) ? 'étoile' : 'étoiles'}`,
    ratingHint: 'Cliquez à nouveau sur la même étoile pour retirer la note.',
    liked: 'Coup de cœur',
    likedHint: 'Coup de cœur : cliquez pour retirer le cœur',
    like: 'Coup de cœur',
  },
  links: {
    site: 'Site',
    other: 'Autre',
    international: 'International',
    value: 'Identifiant ou lien',
    addressPlaceholder: 'https://…',
    label: 'Libellé',
    labelPlaceholder: 'Nom affiché (facultatif)',
    add: '+ Ajouter un lien',
    hint:
      'Collez l’adresse d’une page : le site et son identifiant sont reconnus. Seul l’identifiant est gardé, le lien est reconstruit à partir de lui.',
    openOn: (name: string) => `Ouvrir sur ${name}`,
  },
  media: {
    running: (count: number) =>
      one(count) ? 'Empreinte en cours de calcul' : `${n(count)} empreintes en cours de calcul`,
    stop: 'Arrêter',
  },
  language: {
    placeholder: 'Choisir une langue…',
    other: 'Autre : l’écrire soi-même…',
    otherPlaceholder: 'ex. Araméen, latin, hébreu',
    backToList: 'Choisir dans la liste',
  },
  issues: {
    required: 'Obligatoire.',
    out_of_range: 'Hors des limites.',
    invalid_format: 'Format inattendu.',
    invalid_checksum: 'La clé de contrôle ne correspond pas.',
    duplicate: 'En double.',
    inconsistent: 'Incohérent avec d’autres valeurs.',
    unknown_reference: 'Valeur inconnue.',
    summary: (count: number) => (count < 2 ? 'Un champ est à vérifier.' : `${n(count)} champs sont à vérifier.`),
  },
  format: {
    runtime: (hours: number, minutes: number) =>
      hours > 0 ? `${hours} h ${String(minutes).padStart(2, '0')}` : `${minutes} min`,
    bitDepth: (bits: number) => `${bits} bits`,
    kbps: (rate: string) => `${rate} kb/s`,
    fps: (rate: string) => `${rate} i/s`,
    regions: {
      EU: 'Europe',
    },
    historicalCountries: {
      SU: 'Union soviétique',
      XC: 'Tchécoslovaquie',
      XG: 'Allemagne de l’Est',
      YU: 'Yougoslavie',
      CS: 'Serbie-et-Monténégro',
      AN: 'Antilles néerlandaises',
    },
    languageVariants: {},
  },
  sync: {
    indicator: {
      images: (done: number, total: number) => `Images ${n(done)} / ${n(total)}`,
      syncing: 'Synchronisation…',
      offline: 'Hors ligne',
      failed: 'Échec de la synchronisation',
      synced: 'Synchronisé',
      offlineHint: 'Le serveur ne répond pas ; vos modifications partiront dès son retour.',
      lastSync: (when: string) => `Dernière synchronisation : ${when}`,
      syncNow: 'Synchroniser maintenant',
    },
  },
  libraryLocation: {
    blockedMatching: 'Attendez la fin de la correspondance avec une source.',
    blockedHash: 'Attendez la fin du calcul des empreintes.',
  },
  start: {
    settings: 'Les paramètres n’ont pas pu être chargés : les valeurs par défaut sont utilisées.',
    libraryStatus: 'L’état de la bibliothèque n’a pas pu être lu.',
    referenceData: 'Les catégories, genres et étiquettes n’ont pas pu être chargés.',
    libraryConfig: 'Les réglages de cette bibliothèque n’ont pas pu être chargés.',
  },
  libraryUnavailable: {
    title: 'La bibliothèque n’a pas pu être ouverte',
    retry: 'Réessayer',
    useDefault: 'Ouvrir la bibliothèque par défaut',
    hint: 'Sur un disque externe ? Branchez-le, puis réessayez. Ou ouvrez une autre bibliothèque.',
  },
  lighten: {
    title: 'Allègement des images',
    preparing: 'Mise de côté d’une copie de la bibliothèque…',
    saved: (size: string) => `${size} gagnés jusqu’ici`,
    done: (count: number, before: string, after: string) =>
      `${one(count) ? `${n(count)} image allégée` : `${n(count)} images allégées`} : ${before} → ${after}.`,
    none: 'Aucune image n’a pu être allégée.',
    stopped: ' Arrêté : les autres sont restées telles quelles.',
    unreadable: (count: number) =>
      one(count) ? ` ${n(count)} n’a pas pu être lue (voir le journal).` : ` ${n(count)} n’ont pas pu être lues (voir le journal).`,
    stop: 'Arrêter',
    close: 'Fermer',
  },
  sample: {
    buttonHint:
      'Une collection d’exemple de films et de séries, pour essayer l’application. Téléchargée la première fois (quelques dizaines de Mo) ; votre propre bibliothèque n’est pas touchée.',
    preparing: 'Bibliothèque d’exemple…',
    downloading: 'Téléchargement de la bibliothèque d’exemple',
    installing: 'Installation de la bibliothèque d’exemple…',
    stop: 'Arrêter',
    close: 'Fermer',
  },
  extensions: {
    prepare: {
      running: 'Préparation des données',
      starting: 'Démarrage…',
      percent: (value: number) => `${n(value)} %`,
      stop: 'Arrêter',
    },
  },
  settings: {
    themes: {
      dark: 'Sombre',
      light: 'Clair',
      wood: 'Bois',
      darkwood: 'Sombre et bois',
    },
  },
  errors: {
    generic: 'Une erreur s’est produite.',
    io: 'Un fichier n’a pas pu être lu ou écrit.',
    db: 'La base de données de la bibliothèque n’a pas pu être lue ou écrite.',
    'db.schema_too_new': 'Cette bibliothèque a été créée par une version plus récente de l’application.',
    'db.migration': 'La mise à jour de cette bibliothèque a échoué. Elle a été laissée telle quelle.',
    not_found: 'Cet élément n’existe plus.',
    validation: 'Certains champs sont à vérifier.',
    'settings.invalid': 'Le fichier des paramètres n’est pas valide.',
    'work.has_children': 'Supprimez d’abord ses saisons et ses épisodes.',
    'image.unsupported': 'Ce fichier n’est pas une image prise en charge (JPEG, PNG, WebP, GIF ou BMP).',
    'image.too_large': 'Cette image dépasse 50 Mo.',
    'image.invalid': 'Cette image est endommagée et ne peut pas être lue.',
    'image.download':
      'L’image n’a pas pu être téléchargée depuis cette adresse. Vérifiez l’adresse et votre connexion ; certains sites refusent aussi les téléchargements directs.',
    'image.page':
      'Cette adresse mène à une page web, pas à une image. Faites un clic droit sur l’image, puis « Copier l’adresse de l’image ».',
    'work.merge_movies': 'Seuls des films peuvent être fusionnés, pas des séries, des saisons ou des épisodes.',
    'work.in_use':
      'Une saison ou un épisode que vous avez retiré figure dans une édition. Modifiez d’abord l’édition, puis supprimez-le.',
    'export.invalid': 'Ce fichier n’est pas un export Reelhaven valide, ou il est endommagé. Rien n’a été modifié.',
    'import.unknown_format':
      'Ce fichier XML n’est pas un export de collection DVD Profiler. Dans DVD Profiler : File → Export Profile Database, en XML.',
    'import.library_export':
      'Ce fichier est l’export d’une bibliothèque entière : il remplace une bibliothèque, depuis Paramètres → Export. Les éditions seules s’exportent depuis la vue des éditions de la bibliothèque.',
    'import.unreadable':
      'Ce fichier ne peut pas être lu comme un tableur. Enregistrez-le en CSV ou en Excel (.xlsx), avec les noms des colonnes sur la première ligne.',
    'backup.invalid':
      'Ce fichier n’est pas une sauvegarde Reelhaven valide, ou il est endommagé. Rien n’a été modifié.',
    'db.corrupted': 'La base de données est endommagée. Rien n’a été modifié.',
    network: 'Le site n’a pas pu être joint. Vérifiez votre connexion à Internet.',
    'extension.refused': 'L’extension a refusé ce réglage.',
    'source.unknown': 'Cette source de données n’est pas disponible.',
    'extension.unknown': 'Cette extension n’est pas installée.',
    'extension.unavailable': 'Cette extension ne peut pas être utilisée. Le journal dit pourquoi.',
    'extension.failed': 'L’extension n’a pas pu répondre. Vérifiez votre connexion à Internet, puis réessayez.',
    'extension.disabled': 'Cette extension est désactivée (Paramètres → Extensions).',
    'extension.package': 'Ce fichier n’est pas un paquet d’extension pour Reelhaven (.rvhx), ou il est endommagé.',
    'extension.built_in': 'Cette extension est intégrée à l’application : elle ne peut être ni installée ni retirée.',
    'extension.busy': 'Cette extension prépare ses données : attendez la fin, ou arrêtez-la.',
    'source.failed': 'La source n’a pas pu répondre. Le journal dit pourquoi.',
    secrets: 'Le trousseau du système (GNOME Keyring ou un autre service Secret Service) n’a pas pu être utilisé.',
    cancelled: 'Arrêté.',
    busy: 'Une autre opération est en cours (empreintes de fichiers) : réessayez une fois terminée.',
    'mediainfo.missing': 'MediaInfo n’est pas disponible. Choisissez-en une copie dans les paramètres.',
    'mediainfo.failed': 'MediaInfo n’a pas pu lire ce fichier.',
    'media.not_a_disc':
      'Ce dossier n’est pas un disque : il ne contient ni dossier BDMV (Blu-ray) ni dossier VIDEO_TS (DVD).',
    'library.missing': 'Le dossier de cette bibliothèque est introuvable.',
    'library.not_a_library': 'Ce dossier ne contient aucune bibliothèque Reelhaven (pas de fichier catalog.db).',
    'library.exists': 'Un dossier de ce nom existe déjà : choisissez un autre nom ou un autre emplacement.',
    'library.network':
      'Une bibliothèque ne peut pas être sur un lecteur réseau : sa base de données pourrait s’y endommager. Gardez plutôt vos sauvegardes sur le réseau.',
    'library.invalid_location':
      'Une bibliothèque ne peut pas aller là : à l’intérieur d’elle-même, ou à la racine d’un disque.',
    'library.copy_mismatch': 'La copie diffère de l’original. La bibliothèque reste où elle était, inchangée.',
    'library.unavailable': 'Aucune bibliothèque n’est ouverte.',
    'library.changed': 'Une autre bibliothèque a été ouverte entre-temps : rien n’a été ajouté.',
    'sample.none': 'La bibliothèque d’exemple n’est pas encore disponible. Réessayez plus tard.',
    'sample.app_too_old':
      'La bibliothèque d’exemple demande une version plus récente de l’application. Mettez d’abord l’application à jour (Paramètres → À propos).',
    'sample.damaged': 'La bibliothèque d’exemple téléchargée était endommagée. Réessayez.',
    'sync.clock':
      'L’horloge de cet appareil, ou d’un autre, est décalée de plus d’une minute. Réglez la date et l’heure, puis synchronisez à nouveau.',
    'sync.format':
      'Les fichiers synchronisés sont endommagés, ou viennent d’une version plus récente de l’application. Mettez à jour l’application sur cet appareil.',
    'sync.app_too_old':
      'La bibliothèque synchronisée vient d’une version plus récente de l’application. Mettez à jour l’application sur cet appareil (Paramètres → À propos).',
    'sync.off': 'Cette bibliothèque n’est pas synchronisée.',
    'sync.on': 'Cette bibliothèque est déjà synchronisée. Arrêtez d’abord sa synchronisation.',
    'sync.exists': 'Une bibliothèque est déjà synchronisée à cet endroit : rejoignez-la plutôt.',
    'sync.none': 'Aucune bibliothèque n’est encore synchronisée à cet endroit.',
    'sync.other': 'Une autre bibliothèque est synchronisée à cet endroit, pas celle-ci.',
    'sync.copied':
      'Cette bibliothèque a été copiée ou restaurée depuis sa dernière synchronisation. Rejoignez à nouveau la bibliothèque synchronisée : la vôtre sera d’abord sauvegardée.',
    'sync.folder_missing':
      'Le dossier synchronisé est introuvable. Branchez son disque, ou vérifiez votre application de stockage en ligne.',
    'sync.sample': 'La bibliothèque d’exemple ne se synchronise pas.',
    'sync.auth':
      'Le serveur de synchronisation refuse le nom d’utilisateur, le mot de passe ou la clé. Vérifiez-les dans Paramètres → Synchronisation.',
    'sync.unreachable':
      'Le serveur de synchronisation ne répond pas. Vérifiez la connexion et son adresse ; la synchronisation réessaie d’elle-même.',
    'sync.full':
      'Plus de place sur le serveur de synchronisation. Libérez-y de l’espace ; la synchronisation réessaie d’elle-même.',
    'sync.server': 'Le serveur de synchronisation a répondu par une erreur. La synchronisation réessaie d’elle-même.',
    'sync.server_folder_missing':
      'Ce dossier ou ce bucket est introuvable sur le serveur. Vérifiez l’adresse et le nom du bucket.',
    'sync.service_unavailable': 'Cette version de l’application ne peut pas se connecter à ce service.',
    'sync.not_granted': 'Google n’a pas donné accès à votre Drive : rien n’est connecté.',
    'sync.reconnect': 'Google ne donne plus accès à votre Drive. Reconnectez-vous dans Paramètres → Synchronisation.',
    'sync.other_account':
      'Ce n’est pas le compte avec lequel cette bibliothèque se synchronise. Sur la page de Google, choisissez le compte indiqué dans Paramètres → Synchronisation.',
    'sync.too_old':
      'Cet ordinateur ne s’est pas synchronisé depuis plus de 90 jours : ce qu’il a manqué n’est plus conservé. Rejoignez à nouveau la bibliothèque ; la vôtre est d’abord sauvegardée.',
    'sync.forgotten':
      'Un autre ordinateur a oublié celui-ci. Rejoignez à nouveau la bibliothèque ; la vôtre est d’abord sauvegardée.',
    'sync.incomplete': 'Des modifications d’un autre appareil arrivent encore. Synchronisez à nouveau dans un instant.',
  },
};
