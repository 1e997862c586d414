/*
 * Translates the English failure reasons in a message into German, Spanish, French or Italian, one
 * line at a time, and rewrites a download failure's reason from a network error code.
 * translated_line tries regular expressions built once from every frame around every reason. The
 * first match rebuilds the line from the frame's and the reason's text in the chosen language,
 * filling in the values its named groups caught, and keeps whatever stood before the frame. A line
 * no pattern matches is returned as it was. with_network_reason writes its sentences in the
 * wording REASONS matches, so a message it returns is translated like any other; the two tables
 * must keep that wording in step.
 */
#include "i18n/failure_reasons.h"

#include "core/text_format.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <vector>

namespace orv {
namespace {

// One sentence per language, in the column order that text_in and language_column share: de is 0,
// es is 1, fr is 2 and it is 3. A text may name placeholders such as {file}, {reason} or a group
// of the English pattern; translated_line hands it to format_text with the captured values.
struct Texts {
    // Brace initialisation fills these fields in this order. A new language needs a field here, a
    // case in text_in, a code in language_column and a text in every REASONS and FRAMES entry.
    std::string_view de, es, fr, it;
};

// A reason as the engine or the system words it (a regular expression whose named groups are
// the values its texts name), the system's code for it, and its texts.
struct Reason {
    // This is a regular expression fragment, not plain text. It is wrapped in (?:...) and anchored
    // to the line's end, so parentheses, dots and question marks meant literally are escaped. Each
    // named group becomes the placeholder of the same name in texts. Example: 'the
    // (?<format>WebP|BMP) file is truncated' catches format = BMP, and the German text becomes
    // 'die BMP-Datei ist unvollständig'.
    std::string_view english;
    // Appended in parentheses after the translated reason, for example 'permesso negato (EACCES)'.
    // An empty code appends nothing.
    std::string_view code;
    // The reason alone, before a frame's {reason} takes it in.
    Texts texts;
};

// What stands around a reason: English before and after it, with the file as the group "file";
// the texts put {file} and {reason} in their places.
struct Frame {
    // before goes into the pattern as a regular expression, so it can carry the group file or a
    // lookahead. after is escaped and matched literally, for example '; nothing was changed'.
    // Either may be empty.
    std::string_view before, after;
    // Each text places {file} and {reason}, except the bare frame's, which has only {reason}. The
    // French texts put a space before the colon.
    Texts texts;
};

// The reasons users meet when a photo, a result or the model cannot be read or written.
constexpr std::array REASONS = {
    // A folder the download cannot be written in, with the system's reason (itself translated);
    // first, so that the download's frame does not take the folder for part of the address.
    Reason{"cannot write in (?<folder>.+?): (?<why>.+)", "",
           {"in {folder} kann nicht geschrieben werden: {why}", "no se puede escribir en {folder}: {why}",
            "impossible d'écrire dans {folder} : {why}", "impossibile scrivere in {folder}: {why}"}},
    // The system's words (strerror on POSIX systems and for the C library on Windows).
    Reason{"No such file or directory", "ENOENT",
           {"Datei oder Ordner nicht gefunden", "no existe el archivo o la carpeta", "fichier ou dossier introuvable",
            "file o cartella inesistente"}},
    Reason{"Permission denied", "EACCES",
           {"Zugriff verweigert", "permiso denegado", "permission refusée", "permesso negato"}},
    Reason{"Operation not permitted", "EPERM",
           {"Vorgang nicht erlaubt", "operación no permitida", "opération non permise", "operazione non consentita"}},
    Reason{"Read-only file system", "EROFS",
           {"schreibgeschütztes Dateisystem", "sistema de archivos de solo lectura", "système de fichiers en lecture seule",
            "file system di sola lettura"}},
    Reason{"No space left on device", "ENOSPC",
           {"kein Platz mehr auf dem Datenträger", "no queda espacio en el dispositivo",
            "plus d'espace libre sur le périphérique", "spazio esaurito sul dispositivo"}},
    Reason{"Disk quota exceeded", "EDQUOT",
           {"Speicherkontingent überschritten", "cuota de disco superada", "quota de disque dépassé",
            "quota del disco superata"}},
    Reason{"File name too long", "ENAMETOOLONG",
           {"Dateiname zu lang", "nombre de archivo demasiado largo", "nom de fichier trop long",
            "nome del file troppo lungo"}},
    Reason{"File exists", "EEXIST",
           {"die Datei ist schon vorhanden", "el archivo ya existe", "le fichier existe déjà", "il file esiste già"}},
    Reason{"Is a directory", "EISDIR",
           {"ist ein Ordner", "es una carpeta", "est un dossier", "è una cartella"}},
    Reason{"Not a directory", "ENOTDIR",
           {"ist kein Ordner", "no es una carpeta", "n'est pas un dossier", "non è una cartella"}},
    Reason{"Input/output error", "EIO",
           {"Ein-/Ausgabefehler", "error de entrada/salida", "erreur d'entrée/sortie", "errore di input/output"}},
    // Windows' own words, where its English messages reach the program.
    Reason{"The system cannot find the file specified\\.?", "ERROR_FILE_NOT_FOUND",
           {"Datei nicht gefunden", "no se encuentra el archivo", "fichier introuvable", "file non trovato"}},
    Reason{"The system cannot find the path specified\\.?", "ERROR_PATH_NOT_FOUND",
           {"Pfad nicht gefunden", "no se encuentra la ruta", "chemin introuvable", "percorso non trovato"}},
    Reason{"Access is denied\\.?", "ERROR_ACCESS_DENIED",
           {"Zugriff verweigert", "acceso denegado", "accès refusé", "accesso negato"}},
    Reason{"The media is write protected\\.?", "ERROR_WRITE_PROTECT",
           {"der Datenträger ist schreibgeschützt", "el medio está protegido contra escritura",
            "le support est protégé en écriture", "il supporto è protetto da scrittura"}},
    Reason{"There is not enough space on the disk\\.?", "ERROR_DISK_FULL",
           {"nicht genug Platz auf dem Datenträger", "no hay espacio suficiente en el disco",
            "espace insuffisant sur le disque", "spazio insufficiente sul disco"}},
    // What the safe file layer refuses to read or replace.
    Reason{"it is a FIFO, not a regular file", "",
           {"es ist eine FIFO (benannte Pipe), keine gewöhnliche Datei",
            "es una FIFO (tubería con nombre), no un archivo normal",
            "c'est une FIFO (tube nommé), pas un fichier ordinaire", "è una FIFO (pipe con nome), non un file normale"}},
    Reason{"it is a device, not a regular file", "",
           {"es ist ein Gerät, keine gewöhnliche Datei", "es un dispositivo, no un archivo normal",
            "c'est un périphérique, pas un fichier ordinaire", "è un dispositivo, non un file normale"}},
    Reason{"it is a socket, not a regular file", "",
           {"es ist ein Socket, keine gewöhnliche Datei", "es un socket, no un archivo normal",
            "c'est un socket, pas un fichier ordinaire", "è un socket, non un file normale"}},
    Reason{"it is a folder, not a regular file", "",
           {"es ist ein Ordner, keine gewöhnliche Datei", "es una carpeta, no un archivo normal",
            "c'est un dossier, pas un fichier ordinaire", "è una cartella, non un file normale"}},
    Reason{"it is not a regular file", "",
           {"es ist keine gewöhnliche Datei", "no es un archivo normal", "ce n'est pas un fichier ordinaire",
            "non è un file normale"}},
    Reason{"cannot be read", "",
           {"kann nicht gelesen werden", "no se puede leer", "ne peut pas être lu", "non può essere letto"}},
    Reason{"reading failed", "",
           {"das Lesen ist fehlgeschlagen", "la lectura ha fallado", "la lecture a échoué", "la lettura non è riuscita"}},
    // The picture reader: truncated and damaged files, unknown formats, pictures above the limit.
    Reason{"the PNG file is truncated \\(its end chunk is missing\\)", "",
           {"die PNG-Datei ist unvollständig (ihr Endblock fehlt)", "el archivo PNG está incompleto (le falta el bloque final)",
            "le fichier PNG est tronqué (son bloc de fin manque)", "il file PNG è troncato (manca il blocco finale)"}},
    Reason{"the PNG file is damaged \\(bad chunk\\)", "",
           {"die PNG-Datei ist beschädigt (fehlerhafter Block)", "el archivo PNG está dañado (bloque incorrecto)",
            "le fichier PNG est endommagé (bloc incorrect)", "il file PNG è danneggiato (blocco non valido)"}},
    Reason{"the PNG file is damaged \\(its header states a bit depth or colour type that PNG does not have\\)", "",
           {"die PNG-Datei ist beschädigt (ihr Kopf nennt eine Bittiefe oder Farbart, die es in PNG nicht gibt)",
            "el archivo PNG está dañado (su cabecera indica una profundidad de bits o un tipo de color que PNG no tiene)",
            "le fichier PNG est endommagé (son en-tête indique une profondeur de bits ou un type de couleur que PNG n'a pas)",
            "il file PNG è danneggiato (l'intestazione indica una profondità di bit o un tipo di colore che PNG non ha)"}},
    Reason{"the PNG file is damaged \\(its image data is far larger than its declared picture can hold\\)", "",
           {"die PNG-Datei ist beschädigt (ihre Bilddaten sind weit größer, als ihr angegebenes Bild fassen kann)",
            "el archivo PNG está dañado (sus datos de imagen son mucho mayores de lo que cabe en la imagen declarada)",
            "le fichier PNG est endommagé (ses données d'image dépassent de loin ce que l'image déclarée peut contenir)",
            "il file PNG è danneggiato (i dati dell'immagine superano di molto ciò che l'immagine dichiarata può contenere)"}},
    Reason{"the JPEG file is truncated \\(its end marker is missing\\)", "",
           {"die JPEG-Datei ist unvollständig (ihre Endmarke fehlt)",
            "el archivo JPEG está incompleto (le falta el marcador final)",
            "le fichier JPEG est tronqué (son marqueur de fin manque)", "il file JPEG è troncato (manca il marcatore finale)"}},
    Reason{"the JPEG file is damaged \\(bad segment length\\)", "",
           {"die JPEG-Datei ist beschädigt (falsche Segmentlänge)",
            "el archivo JPEG está dañado (longitud de segmento incorrecta)",
            "le fichier JPEG est endommagé (longueur de segment incorrecte)",
            "il file JPEG è danneggiato (lunghezza di segmento non valida)"}},
    Reason{"the (?<format>WebP|BMP) file is truncated", "",
           {"die {format}-Datei ist unvollständig", "el archivo {format} está incompleto", "le fichier {format} est tronqué",
            "il file {format} è troncato"}},
    Reason{"the (?<format>WebP|BMP) file is truncated \\((?<size>\\d+) of (?<needed>\\d+) bytes\\)", "",
           {"die {format}-Datei ist unvollständig ({size} von {needed} Bytes)",
            "el archivo {format} está incompleto ({size} de {needed} bytes)",
            "le fichier {format} est tronqué ({size} octets sur {needed})",
            "il file {format} è troncato ({size} di {needed} byte)"}},
    Reason{"the BMP file is truncated \\((?<size>\\d+) bytes hold fewer than its (?<rows>\\d+) rows of (?<stride>\\d+) bytes\\)", "",
           {"die BMP-Datei ist unvollständig ({size} Bytes fassen nicht ihre {rows} Zeilen zu {stride} Bytes)",
            "el archivo BMP está incompleto ({size} bytes no bastan para sus {rows} filas de {stride} bytes)",
            "le fichier BMP est tronqué ({size} octets ne suffisent pas à ses {rows} lignes de {stride} octets)",
            "il file BMP è troncato ({size} byte non bastano per le sue {rows} righe di {stride} byte)"}},
    Reason{"the file is damaged: its (?<size>\\d+) bytes are far more than a (?<w>\\d+) x (?<h>\\d+) (?<format>\\w+) picture can take", "",
           {"die Datei ist beschädigt: ihre {size} Bytes sind weit mehr, als ein {format}-Bild von {w} x {h} fassen kann",
            "el archivo está dañado: sus {size} bytes son muchos más de los que admite una imagen {format} de {w} x {h}",
            "le fichier est endommagé : ses {size} octets dépassent de loin ce qu'une image {format} de {w} x {h} peut contenir",
            "il file è danneggiato: i suoi {size} byte sono molti più di quanti ne contenga un'immagine {format} di {w} x {h}"}},
    Reason{"not a picture in a known format \\((?<detail>.*)\\)", "",
           {"kein Bild in einem bekannten Format ({detail})", "no es una imagen en un formato conocido ({detail})",
            "ce n'est pas une image dans un format connu ({detail})", "non è un'immagine in un formato noto ({detail})"}},
    Reason{"the (?<format>\\w+) data cannot be decoded \\((?<detail>.*)\\)", "",
           {"die {format}-Daten lassen sich nicht dekodieren ({detail})",
            "los datos {format} no se pueden decodificar ({detail})",
            "les données {format} ne peuvent pas être décodées ({detail})",
            "i dati {format} non possono essere decodificati ({detail})"}},
    Reason{"the picture has (?<w>\\d+) x (?<h>\\d+) = (?<pixels>\\d+) pixels, which exceeds limit of (?<limit>\\d+) pixels", "",
           {"das Bild hat {w} x {h} = {pixels} Pixel und überschreitet die Grenze von {limit} Pixeln",
            "la imagen tiene {w} x {h} = {pixels} píxeles y supera el límite de {limit} píxeles",
            "l'image a {w} x {h} = {pixels} pixels, ce qui dépasse la limite de {limit} pixels",
            "l'immagine ha {w} x {h} = {pixels} pixel e supera il limite di {limit} pixel"}},    // The model install: a file that is no model of this network, or a model that fails its check.
    Reason{"it is named like a PyTorch weight file \\(\\.pth\\) but is not one", "",
           {"die Datei ist wie eine PyTorch-Gewichtsdatei (.pth) benannt, ist aber keine",
            "el archivo tiene nombre de archivo de pesos de PyTorch (.pth), pero no lo es",
            "le fichier porte le nom d'un fichier de poids PyTorch (.pth) mais n'en est pas un",
            "il file ha il nome di un file di pesi PyTorch (.pth), ma non lo è"}},
    Reason{"the weight file is larger than (?<size>\\d+) MB(?:, far more than this network needs)?", "",
           {"die Gewichtsdatei ist größer als {size} MB, weit mehr, als dieses Netz braucht",
            "el archivo de pesos ocupa más de {size} MB, mucho más de lo que necesita esta red",
            "le fichier de poids dépasse {size} Mo, bien plus que ce dont ce réseau a besoin",
            "il file di pesi supera i {size} MB, molto più di quanto serva a questa rete"}},
    Reason{"the file is larger than (?<size>\\d+) GB", "",
           {"die Datei ist größer als {size} GB", "el archivo ocupa más de {size} GB", "le fichier dépasse {size} Go",
            "il file supera i {size} GB"}},
    Reason{"the weight file is empty", "",
           {"die Gewichtsdatei ist leer", "el archivo de pesos está vacío", "le fichier de poids est vide",
            "il file di pesi è vuoto"}},
    Reason{"the weight file is not a PyTorch weight file \\(neither a zip archive nor the legacy format\\)", "",
           {"die Datei ist keine PyTorch-Gewichtsdatei (weder ein ZIP-Archiv noch das ältere Format)",
            "el archivo no es un archivo de pesos de PyTorch (ni un archivo ZIP ni el formato antiguo)",
            "le fichier n'est pas un fichier de poids PyTorch (ni une archive ZIP ni l'ancien format)",
            "il file non è un file di pesi PyTorch (né un archivio ZIP né il formato precedente)"}},
    Reason{"the weight file is not a complete zip archive \\(no end record\\)", "",
           {"die Gewichtsdatei ist unvollständig (ihrem ZIP-Archiv fehlt der Schlusseintrag)",
            "el archivo de pesos está incompleto (a su archivo ZIP le falta el registro final)",
            "le fichier de poids est tronqué (son archive ZIP n'a pas d'enregistrement de fin)",
            "il file di pesi è troncato (al suo archivio ZIP manca il record finale)"}},
    Reason{"the weight file's .+ is cut short", "",
           {"die Gewichtsdatei ist unvollständig", "el archivo de pesos está incompleto", "le fichier de poids est tronqué",
            "il file di pesi è troncato"}},
    Reason{"the weight file ends before the data of storage (?<key>.+)", "",
           {"die Gewichtsdatei ist unvollständig (sie endet vor den Daten des Speicherblocks {key})",
            "el archivo de pesos está incompleto (termina antes de los datos del bloque {key})",
            "le fichier de poids est tronqué (il s'arrête avant les données du bloc {key})",
            "il file di pesi è troncato (finisce prima dei dati del blocco {key})"}},
    Reason{"the weight file is a damaged zip archive \\((?<detail>.*)\\)", "",
           {"die Gewichtsdatei ist ein beschädigtes ZIP-Archiv ({detail})",
            "el archivo de pesos es un archivo ZIP dañado ({detail})",
            "le fichier de poids est une archive ZIP endommagée ({detail})",
            "il file di pesi è un archivio ZIP danneggiato ({detail})"}},
    Reason{"the weight file has a damaged zip entry \"(?<name>.*)\" \\(CRC mismatch\\)", "",
           {"im ZIP-Eintrag \"{name}\" der Gewichtsdatei stimmt die Prüfsumme nicht (die Datei ist beschädigt)",
            "la suma de comprobación de la entrada ZIP \"{name}\" del archivo de pesos no coincide (el archivo está dañado)",
            "la somme de contrôle de l'entrée ZIP \"{name}\" du fichier de poids ne correspond pas (le fichier est endommagé)",
            "il checksum della voce ZIP \"{name}\" del file di pesi non corrisponde (il file è danneggiato)"}},
    Reason{"the weight file holds a pickled program object \\((?<name>.*)\\), not only weights", "",
           {"die Gewichtsdatei enthält ein Python-Programmobjekt ({name}), nicht nur Gewichte; sie wird nicht ausgeführt",
            "el archivo de pesos contiene un objeto de programa de Python ({name}), no solo pesos; no se ejecuta",
            "le fichier de poids contient un objet de programme Python ({name}), pas seulement des poids ; il n'est pas exécuté",
            "il file di pesi contiene un oggetto di programma Python ({name}), non solo pesi; non viene eseguito"}},
    Reason{"the weight file calls (?<name>.+), which is not a tensor", "",
           {"die Gewichtsdatei ruft {name} auf, was keinen Tensor ergibt; sie wird nicht ausgeführt",
            "el archivo de pesos llama a {name}, que no da un tensor; no se ejecuta",
            "le fichier de poids appelle {name}, qui ne donne pas de tenseur ; il n'est pas exécuté",
            "il file di pesi chiama {name}, che non dà un tensore; non viene eseguito"}},
    Reason{"the weight file holds (?<type>.+) tensors; only 32-bit floats \\(torch\\.FloatStorage\\) are supported", "",
           {"die Gewichtsdatei enthält Tensoren vom Typ {type}; unterstützt werden nur 32-Bit-Gleitkommazahlen (torch.FloatStorage)",
            "el archivo de pesos contiene tensores de tipo {type}; solo se admiten números de coma flotante de 32 bits (torch.FloatStorage)",
            "le fichier de poids contient des tenseurs de type {type} ; seuls les nombres à virgule flottante 32 bits sont pris en charge (torch.FloatStorage)",
            "il file di pesi contiene tensori di tipo {type}; sono supportati solo numeri in virgola mobile a 32 bit (torch.FloatStorage)"}},
    Reason{"the weight file holds neither params_ema nor params", "",
           {"die Gewichtsdatei enthält weder params_ema noch params (sie gehört nicht zu diesem Netz)",
            "el archivo de pesos no contiene ni params_ema ni params (no es de esta red)",
            "le fichier de poids ne contient ni params_ema ni params (il n'est pas de ce réseau)",
            "il file di pesi non contiene né params_ema né params (non è di questa rete)"}},
    Reason{"the weight file does not hold a dictionary of weights", "",
           {"die Gewichtsdatei enthält keine Tabelle von Gewichten", "el archivo de pesos no contiene una tabla de pesos",
            "le fichier de poids ne contient pas de table de poids", "il file di pesi non contiene una tabella di pesi"}},
    Reason{"the weight file holds (?<name>\\S+), which the compact network does not have", "",
           {"die Gewichtsdatei enthält {name}, das es im Netz realesr-general-x4v3 nicht gibt (sie gehört zu einem anderen Netz)",
            "el archivo de pesos contiene {name}, que la red realesr-general-x4v3 no tiene (es de otra red)",
            "le fichier de poids contient {name}, que le réseau realesr-general-x4v3 n'a pas (il est d'un autre réseau)",
            "il file di pesi contiene {name}, che la rete realesr-general-x4v3 non ha (è di un'altra rete)"}},
    Reason{"the weight file lacks (?<name>\\S+)", "",
           {"in der Gewichtsdatei fehlt {name} (sie gehört zu einem anderen Netz)",
            "al archivo de pesos le falta {name} (es de otra red)", "il manque {name} dans le fichier de poids (il est d'un autre réseau)",
            "nel file di pesi manca {name} (è di un'altra rete)"}},
    Reason{"the weight file has (?<name>\\S+) of shape (?<shape>.+) where the compact network needs (?<needed>.+)", "",
           {"die Gewichtsdatei hat {name} in der Form {shape}, das Netz braucht {needed}",
            "el archivo de pesos tiene {name} con la forma {shape}, pero la red necesita {needed}",
            "le fichier de poids a {name} de forme {shape}, alors que le réseau a besoin de {needed}",
            "il file di pesi ha {name} di forma {shape}, ma la rete richiede {needed}"}},
    Reason{"the weight file has a value in (?<name>\\S+) that is not a finite number", "",
           {"die Gewichtsdatei hat in {name} einen Wert, der keine endliche Zahl ist",
            "el archivo de pesos tiene en {name} un valor que no es un número finito",
            "le fichier de poids a dans {name} une valeur qui n'est pas un nombre fini",
            "il file di pesi ha in {name} un valore che non è un numero finito"}},
    Reason{"the weight file has (?<blocks>\\d+) blocks, more than (?<limit>\\d+)", "",
           {"die Gewichtsdatei hat {blocks} Blöcke, mehr als {limit}", "el archivo de pesos tiene {blocks} bloques, más de {limit}",
            "le fichier de poids a {blocks} blocs, plus de {limit}", "il file di pesi ha {blocks} blocchi, più di {limit}"}},
    Reason{"the weight file has body\\.0\\.weight of shape (?<shape>.+), not 1 to (?<limit>\\d+) x 3 x 3 x 3", "",
           {"die Gewichtsdatei hat body.0.weight in der Form {shape} statt 1 bis {limit} x 3 x 3 x 3",
            "el archivo de pesos tiene body.0.weight con la forma {shape} en lugar de 1 a {limit} x 3 x 3 x 3",
            "le fichier de poids a body.0.weight de forme {shape} au lieu de 1 à {limit} x 3 x 3 x 3",
            "il file di pesi ha body.0.weight di forma {shape} invece di 1-{limit} x 3 x 3 x 3"}},
    Reason{"Load model from .+ failed:Protobuf parsing failed\\.?", "",
           {"die Datei ist kein ONNX-Modell (ONNX Runtime kann sie nicht lesen)",
            "el archivo no es un modelo ONNX (ONNX Runtime no puede leerlo)",
            "le fichier n'est pas un modèle ONNX (ONNX Runtime ne peut pas le lire)",
            "il file non è un modello ONNX (ONNX Runtime non riesce a leggerlo)"}},
    Reason{"Load model from .+ failed:(?<detail>.*)", "",
           {"ONNX Runtime kann das Modell nicht laden ({detail})", "ONNX Runtime no puede cargar el modelo ({detail})",
            "ONNX Runtime ne peut pas charger le modèle ({detail})", "ONNX Runtime non riesce a caricare il modello ({detail})"}},
    Reason{"the model has (?<count>\\d+) inputs, not one image", "",
           {"das Modell hat {count} Eingänge statt eines Bildes", "el modelo tiene {count} entradas en lugar de una imagen",
            "le modèle a {count} entrées au lieu d'une image", "il modello ha {count} ingressi invece di un'immagine"}},
    Reason{"the model's input is (?<shape>.+) \\(not floats\\), not one image of 1 x 3 x H x W floats", "",
           {"der Eingang des Modells ist {shape} ohne Gleitkommazahlen, kein Bild aus 1 x 3 x H x W Gleitkommazahlen",
            "la entrada del modelo es {shape} sin números de coma flotante, no una imagen de 1 x 3 x H x W números de coma flotante",
            "l'entrée du modèle est {shape} sans nombres à virgule flottante, pas une image de 1 x 3 x H x W nombres à virgule flottante",
            "l'ingresso del modello è {shape} senza numeri in virgola mobile, non un'immagine di 1 x 3 x H x W numeri in virgola mobile"}},
    Reason{"the model's input is (?<shape>.+), not one image of 1 x 3 x H x W floats", "",
           {"der Eingang des Modells ist {shape}, kein Bild aus 1 x 3 x H x W Gleitkommazahlen",
            "la entrada del modelo es {shape}, no una imagen de 1 x 3 x H x W números de coma flotante",
            "l'entrée du modèle est {shape}, pas une image de 1 x 3 x H x W nombres à virgule flottante",
            "l'ingresso del modello è {shape}, non un'immagine di 1 x 3 x H x W numeri in virgola mobile"}},
    Reason{"the model has no output", "",
           {"das Modell hat keinen Ausgang", "el modelo no tiene salida", "le modèle n'a pas de sortie",
            "il modello non ha uscite"}},
    Reason{"the model's output is (?<shape>.+), not one image of 1 x 3 x H x W", "",
           {"der Ausgang des Modells ist {shape}, kein Bild aus 1 x 3 x H x W",
            "la salida del modelo es {shape}, no una imagen de 1 x 3 x H x W",
            "la sortie du modèle est {shape}, pas une image de 1 x 3 x H x W",
            "l'uscita del modello è {shape}, non un'immagine di 1 x 3 x H x W"}},
    Reason{"the model's output is not a tensor", "",
           {"der Ausgang des Modells ist kein Tensor", "la salida del modelo no es un tensor",
            "la sortie du modèle n'est pas un tenseur", "l'uscita del modello non è un tensore"}},
    Reason{"the model's output is not floats", "",
           {"der Ausgang des Modells besteht nicht aus Gleitkommazahlen",
            "la salida del modelo no son números de coma flotante",
            "la sortie du modèle n'est pas faite de nombres à virgule flottante",
            "l'uscita del modello non è fatta di numeri in virgola mobile"}},
    Reason{"for a picture of (?<input>.+) the model gives (?<got>.+), not (?<wanted>.+) \\(four times the size\\)", "",
           {"für ein Bild von {input} liefert das Modell {got} statt {wanted} (die vierfache Größe)",
            "para una imagen de {input} el modelo da {got} en lugar de {wanted} (cuatro veces el tamaño)",
            "pour une image de {input}, le modèle donne {got} au lieu de {wanted} (quatre fois la taille)",
            "per un'immagine di {input} il modello dà {got} invece di {wanted} (quattro volte la dimensione)"}},
    Reason{"the model gives values that are not numbers", "",
           {"das Modell liefert Werte, die keine Zahlen sind", "el modelo da valores que no son números",
            "le modèle donne des valeurs qui ne sont pas des nombres", "il modello dà valori che non sono numeri"}},
    // The model's download: the server's answer, the transfer, and the network's failures by their
    // code (with_network_reason).
    Reason{"the server answered (?<answer>\\d+.*)", "",
           {"der Server antwortete mit {answer}", "el servidor respondió {answer}", "le serveur a répondu {answer}",
            "il server ha risposto {answer}"}},
    Reason{"the transfer ended after (?<got>\\d+) of (?<size>\\d+) bytes", "",
           {"die Übertragung brach nach {got} von {size} Bytes ab",
            "la transferencia se interrumpió tras {got} de {size} bytes",
            "le transfert s'est interrompu après {got} octets sur {size}",
            "il trasferimento si è interrotto dopo {got} di {size} byte"}},
    Reason{"the server sent an empty file", "",
           {"der Server hat eine leere Datei gesendet", "el servidor envió un archivo vacío",
            "le serveur a envoyé un fichier vide", "il server ha inviato un file vuoto"}},
    Reason{"the file is (?<size>\\d+) MB, more than a model can be \\((?<limit>\\d+) MB\\)", "",
           {"die Datei hat {size} MB, mehr als ein Modell haben kann ({limit} MB)",
            "el archivo ocupa {size} MB, más de lo que puede ocupar un modelo ({limit} MB)",
            "le fichier fait {size} Mo, plus qu'un modèle ne peut faire ({limit} Mo)",
            "il file è di {size} MB, più di quanto possa essere un modello ({limit} MB)"}},
    Reason{"the file is larger than a model can be \\((?<limit>\\d+) MB\\)", "",
           {"die Datei ist größer, als ein Modell sein kann ({limit} MB)",
            "el archivo es más grande de lo que puede ser un modelo ({limit} MB)",
            "le fichier est plus gros qu'un modèle ne peut l'être ({limit} Mo)",
            "il file è più grande di quanto possa essere un modello ({limit} MB)"}},
    Reason{"\"(?<address>.*)\" is not an http:// or https:// address", "",
           {"„{address}“ ist keine http://- oder https://-Adresse", "«{address}» no es una dirección http:// o https://",
            "« {address} » n'est pas une adresse http:// ou https://", "«{address}» non è un indirizzo http:// o https://"}},
    Reason{"the download was cancelled", "",
           {"der Download wurde abgebrochen", "la descarga se ha cancelado", "le téléchargement a été annulé",
            "il download è stato annullato"}},
    Reason{"the server sent the file compressed \\((?<encoding>.*)\\) though it was asked not to", "",
           {"der Server hat die Datei komprimiert gesendet ({encoding}), obwohl er darum gebeten wurde, es nicht zu tun",
            "el servidor envió el archivo comprimido ({encoding}) aunque se le pidió que no lo hiciera",
            "le serveur a envoyé le fichier compressé ({encoding}) alors qu'on lui avait demandé de ne pas le faire",
            "il server ha inviato il file compresso ({encoding}) anche se gli era stato chiesto di non farlo"}},
    Reason{"the transfer stalled: less than (?<amount>.+) arrived in (?<seconds>[0-9.]+) seconds", "",
           {"die Übertragung stockte: in {seconds} Sekunden kamen weniger als {amount} an",
            "la transferencia se estancó: llegaron menos de {amount} en {seconds} segundos",
            "le transfert s'est bloqué : moins de {amount} sont arrivés en {seconds} secondes",
            "il trasferimento si è bloccato: sono arrivati meno di {amount} in {seconds} secondi"}},
    Reason{"the server sent it on from https:// to an unencrypted http:// address, which is refused", "",
           {"der Server hat von https:// an eine unverschlüsselte http://-Adresse weitergeleitet, was abgelehnt wird",
            "el servidor redirigió de https:// a una dirección http:// sin cifrar, lo que se rechaza",
            "le serveur a redirigé de https:// vers une adresse http:// non chiffrée, ce qui est refusé",
            "il server ha reindirizzato da https:// a un indirizzo http:// non cifrato, cosa che viene rifiutata"}},
    Reason{"the server sent it on more than (?<count>\\d+) times", "",
           {"der Server hat mehr als {count}-mal weitergeleitet", "el servidor redirigió más de {count} veces",
            "le serveur a redirigé plus de {count} fois", "il server ha reindirizzato più di {count} volte"}},
    Reason{"the server refused the connection \\(ConnectionRefusedError\\)", "ConnectionRefusedError",
           {"der Server hat die Verbindung abgelehnt", "el servidor rechazó la conexión", "le serveur a refusé la connexion",
            "il server ha rifiutato la connessione"}},
    Reason{"the server closed the connection \\(RemoteHostClosedError\\)", "RemoteHostClosedError",
           {"der Server hat die Verbindung geschlossen", "el servidor cerró la conexión", "le serveur a fermé la connexion",
            "il server ha chiuso la connessione"}},
    Reason{"no server of that name was found; is the computer online\\? \\(HostNotFoundError\\)", "HostNotFoundError",
           {"kein Server dieses Namens gefunden; ist der Computer mit dem Internet verbunden?",
            "no se encontró ningún servidor con ese nombre; ¿está el equipo conectado a Internet?",
            "aucun serveur de ce nom n'a été trouvé ; l'ordinateur est-il connecté à Internet ?",
            "nessun server con quel nome trovato; il computer è connesso a Internet?"}},
    Reason{"the connection timed out \\(TimeoutError\\)", "TimeoutError",
           {"die Verbindung hat zu lange gedauert", "se agotó el tiempo de la conexión", "la connexion a expiré",
            "la connessione è scaduta"}},
    Reason{"the transfer was broken off before it was complete \\(OperationCanceledError\\)", "OperationCanceledError",
           {"die Übertragung wurde vor ihrem Ende abgebrochen", "la transferencia se interrumpió antes de terminar",
            "le transfert a été interrompu avant la fin", "il trasferimento è stato interrotto prima della fine"}},
    Reason{"no secure connection to the server could be made \\(SslHandshakeFailedError\\)", "SslHandshakeFailedError",
           {"es konnte keine sichere Verbindung zum Server hergestellt werden",
            "no se pudo establecer una conexión segura con el servidor",
            "aucune connexion sécurisée n'a pu être établie avec le serveur",
            "non è stato possibile stabilire una connessione sicura con il server"}},
    Reason{"the network is not available at the moment \\(TemporaryNetworkFailureError\\)", "TemporaryNetworkFailureError",
           {"das Netzwerk ist im Moment nicht verfügbar", "la red no está disponible en este momento",
            "le réseau n'est pas disponible pour le moment", "la rete non è disponibile al momento"}},
    Reason{"the network connection failed \\(NetworkSessionFailedError\\)", "NetworkSessionFailedError",
           {"die Netzwerkverbindung ist fehlgeschlagen", "la conexión de red ha fallado", "la connexion réseau a échoué",
            "la connessione di rete non è riuscita"}},
    Reason{"the server redirected too many times \\(TooManyRedirectsError\\)", "TooManyRedirectsError",
           {"der Server hat zu oft weitergeleitet", "el servidor redirigió demasiadas veces",
            "le serveur a redirigé trop de fois", "il server ha reindirizzato troppe volte"}},
    Reason{"the server redirected from https to plain http, which is refused \\(InsecureRedirectError\\)",
           "InsecureRedirectError",
           {"der Server hat von https auf unverschlüsseltes http weitergeleitet, was abgelehnt wird",
            "el servidor redirigió de https a http sin cifrar, lo que se rechaza",
            "le serveur a redirigé de https vers http non chiffré, ce qui est refusé",
            "il server ha reindirizzato da https a http non cifrato, cosa che viene rifiutata"}},
    Reason{"the network failed \\(UnknownNetworkError\\)", "UnknownNetworkError",
           {"das Netzwerk hat versagt", "la red ha fallado", "le réseau a échoué", "la rete non ha funzionato"}},
    Reason{"the proxy server refused the connection \\(ProxyConnectionRefusedError\\)", "ProxyConnectionRefusedError",
           {"der Proxyserver hat die Verbindung abgelehnt", "el servidor proxy rechazó la conexión",
            "le serveur proxy a refusé la connexion", "il server proxy ha rifiutato la connessione"}},
    Reason{"the proxy server closed the connection \\(ProxyConnectionClosedError\\)", "ProxyConnectionClosedError",
           {"der Proxyserver hat die Verbindung geschlossen", "el servidor proxy cerró la conexión",
            "le serveur proxy a fermé la connexion", "il server proxy ha chiuso la connessione"}},
    Reason{"the proxy server was not found \\(ProxyNotFoundError\\)", "ProxyNotFoundError",
           {"der Proxyserver wurde nicht gefunden", "no se encontró el servidor proxy", "le serveur proxy est introuvable",
            "il server proxy non è stato trovato"}},
    Reason{"the connection to the proxy server timed out \\(ProxyTimeoutError\\)", "ProxyTimeoutError",
           {"die Verbindung zum Proxyserver hat zu lange gedauert", "se agotó el tiempo de la conexión con el servidor proxy",
            "la connexion au serveur proxy a expiré", "la connessione al server proxy è scaduta"}},
    Reason{"the proxy server asks for a user name and password \\(ProxyAuthenticationRequiredError\\)",
           "ProxyAuthenticationRequiredError",
           {"der Proxyserver verlangt Benutzername und Passwort", "el servidor proxy pide un usuario y una contraseña",
            "le serveur proxy demande un nom d'utilisateur et un mot de passe",
            "il server proxy chiede nome utente e password"}},
    Reason{"the proxy server failed \\(UnknownProxyError\\)", "UnknownProxyError",
           {"der Proxyserver hat versagt", "el servidor proxy ha fallado", "le serveur proxy a échoué",
            "il server proxy non ha funzionato"}},
    Reason{"the server's answer could not be understood \\(ProtocolFailure\\)", "ProtocolFailure",
           {"die Antwort des Servers war nicht verständlich", "no se pudo entender la respuesta del servidor",
            "la réponse du serveur est incompréhensible", "la risposta del server non è comprensibile"}},
    Reason{"the weight file has zip entries (?<first>.+) and (?<second>.+) that overlap", "",
           {"die Gewichtsdatei hat die ZIP-Einträge {first} und {second}, die sich überschneiden (die Datei ist beschädigt)",
            "el archivo de pesos tiene las entradas ZIP {first} y {second}, que se solapan (el archivo está dañado)",
            "le fichier de poids a les entrées ZIP {first} et {second}, qui se chevauchent (le fichier est endommagé)",
            "il file di pesi ha le voci ZIP {first} e {second}, che si sovrappongono (il file è danneggiato)"}},
    // Any other refusal of a weight file: the file's own detail stays as the engine words it.
    Reason{"(?<detail>the weight file.+)", "",
           {"die Gewichtsdatei ist beschädigt oder gehört nicht zu diesem Netz ({detail})",
            "el archivo de pesos está dañado o no es de esta red ({detail})",
            "le fichier de poids est endommagé ou n'est pas de ce réseau ({detail})",
            "il file di pesi è danneggiato o non è di questa rete ({detail})"}},
};

// The network's failures of a download by their QNetworkReply::NetworkError code, in the words
// the reasons above know. Failures with an HTTP status are the engine's own words ("the server
// answered 404 Not Found").
struct NetworkReason {
    // Compared with the network_error that with_network_reason receives. A code that is not
    // listed, 0 included, leaves the message as it was.
    int code;
    // Must read exactly like the unescaped form of the REASONS pattern with the same error name,
    // for example '(HostNotFoundError)' against '\(HostNotFoundError\)' and 'online?' against
    // 'online\?'. Otherwise the sentence put in here is never matched and stays English.
    std::string_view english;
};
// Searched linearly by code. Each code appears once, so the order carries no priority.
constexpr std::array NETWORK_REASONS = {
    NetworkReason{1, "the server refused the connection (ConnectionRefusedError)"},
    NetworkReason{2, "the server closed the connection (RemoteHostClosedError)"},
    NetworkReason{3, "no server of that name was found; is the computer online? (HostNotFoundError)"},
    NetworkReason{4, "the connection timed out (TimeoutError)"},
    NetworkReason{5, "the transfer was broken off before it was complete (OperationCanceledError)"},
    NetworkReason{6, "no secure connection to the server could be made (SslHandshakeFailedError)"},
    NetworkReason{7, "the network is not available at the moment (TemporaryNetworkFailureError)"},
    NetworkReason{8, "the network connection failed (NetworkSessionFailedError)"},
    NetworkReason{10, "the server redirected too many times (TooManyRedirectsError)"},
    NetworkReason{11, "the server redirected from https to plain http, which is refused (InsecureRedirectError)"},
    NetworkReason{99, "the network failed (UnknownNetworkError)"},
    NetworkReason{101, "the proxy server refused the connection (ProxyConnectionRefusedError)"},
    NetworkReason{102, "the proxy server closed the connection (ProxyConnectionClosedError)"},
    NetworkReason{103, "the proxy server was not found (ProxyNotFoundError)"},
    NetworkReason{104, "the connection to the proxy server timed out (ProxyTimeoutError)"},
    NetworkReason{105, "the proxy server asks for a user name and password (ProxyAuthenticationRequiredError)"},
    NetworkReason{199, "the proxy server failed (UnknownProxyError)"},
    NetworkReason{399, "the server's answer could not be understood (ProtocolFailure)"},
};

// Most specific first: a line takes the first frame around a known reason.
constexpr std::array FRAMES = {
    Frame{"cannot read (?<file>.+): ", "",
          {"{file} kann nicht gelesen werden: {reason}", "no se puede leer {file}: {reason}",
           "impossible de lire {file} : {reason}", "impossibile leggere {file}: {reason}"}},
    Frame{"cannot write (?!in )(?<file>.+): ", "",
          {"{file} kann nicht geschrieben werden: {reason}", "no se puede escribir {file}: {reason}",
           "impossible d'écrire {file} : {reason}", "impossibile scrivere {file}: {reason}"}},
    Frame{"cannot create (?<file>.+): ", "",
          {"{file} kann nicht angelegt werden: {reason}", "no se puede crear {file}: {reason}",
           "impossible de créer {file} : {reason}", "impossibile creare {file}: {reason}"}},
    Frame{"cannot install the model: (?<file>.+): ", "; nothing was changed",
          {"das Modell kann nicht installiert werden: {file}: {reason}; es wurde nichts geändert",
           "no se puede instalar el modelo: {file}: {reason}; no se ha cambiado nada",
           "impossible d'installer le modèle : {file} : {reason} ; rien n'a été modifié",
           "impossibile installare il modello: {file}: {reason}; non è stato modificato nulla"}},
    Frame{"cannot use (?<file>.+) as the model: ", "; nothing was changed",
          {"{file} kann nicht als Modell verwendet werden: {reason}; es wurde nichts geändert",
           "no se puede usar {file} como modelo: {reason}; no se ha cambiado nada",
           "impossible d'utiliser {file} comme modèle : {reason} ; rien n'a été modifié",
           "impossibile usare {file} come modello: {reason}; non è stato modificato nulla"}},
    Frame{"cannot download (?<file>.+): ", "",
          {"{file} kann nicht heruntergeladen werden: {reason}", "no se puede descargar {file}: {reason}",
           "impossible de télécharger {file} : {reason}", "impossibile scaricare {file}: {reason}"}},
    Frame{"(?<file>.+): ", "", {"{file}: {reason}", "{file}: {reason}", "{file} : {reason}", "{file}: {reason}"}},
    Frame{"", "", {"{reason}", "{reason}", "{reason}", "{reason}"}},
};

// Picks the text for a column from language_column. Only 0 to 3 arrive here, because
// translate_failure_reasons returns before any lookup when the column is -1; any other value would
// land on the Italian text through default.
std::string_view text_in(const Texts& texts, int language) {
    switch (language) {
    case 0: return texts.de;
    case 1: return texts.es;
    case 2: return texts.fr;
    default: return texts.it;
    }
}

// The column of Texts for code, or -1 where nothing is translated (English, unknown codes).
int language_column(std::string_view code) {
    // The code is copied so that it can be upper-cased in place. Only the ASCII letters a to z
    // change, so 'fr', 'Fr' and 'FR' all give 2.
    std::string upper(code);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The whole code is compared. A regional form such as 'fr-CA' or 'de_DE', 'en' and an empty
    // code all give -1, and the message then stays in English.
    if (upper == "DE") return 0;
    if (upper == "ES") return 1;
    if (upper == "FR") return 2;
    if (upper == "IT") return 3;
    return -1;
}

// Reads exactly size bytes as UTF-8. A string_view need not end in a null, so the length is passed
// rather than relying on one.
QString from(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// One compiled expression and the table entries it came from. The pointers refer to elements of
// the namespace-scope arrays REASONS and FRAMES, which last for the whole program.
struct Pattern {
    QRegularExpression expression;
    const Reason* reason;
    const Frame* frame;
};

// Every frame around every reason, anchored at the line's end; the text before the frame is kept.
const std::vector<Pattern>& patterns() {
    static const std::vector<Pattern> all = [] {
        std::vector<Pattern> built;
        for (const Frame& frame : FRAMES)
            for (const Reason& reason : REASONS) {
                // lead is lazy and the frame's file group is greedy. For 'cannot read a: b.png:
                // Permission denied', lead is empty and file is 'a: b.png'. The $ anchor lets a
                // reason match only at the line's end, so 'the BMP file is truncated (10 of 20
                // bytes)' fails the shorter truncated pattern and takes the one with sizes. The
                // (?:...) keeps any alternation in a reason from splitting the whole expression.
                // The three arguments are substituted in one pass, so a % inside a pattern is
                // never read as a marker.
                const QString source = QStringLiteral("^(?<lead>.*?)%1(?:%2)%3$")
                                           .arg(from(frame.before), from(reason.english),
                                                QRegularExpression::escape(from(frame.after)));
                // UseUnicodePropertiesOption makes \w and \d follow Unicode, so a name or format
                // with accented letters still fits a group such as (?<format>\w+).
                built.push_back({QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption), &reason,
                                 &frame});
            }
        return built;
    }();
    // Callers share this one vector, which never changes after it is built.
    return all;
}

// Returns the line rebuilt in the given column from the first pattern that matches, or the line
// unchanged. Trace for French: 'cannot read a.png: Permission denied' takes the first frame with
// the reason Permission denied. The reason becomes 'permission refusée (EACCES)', and the line
// becomes 'impossible de lire a.png : permission refusée (EACCES)'.
QString translated_line(const QString& line, int language) {
    for (const Pattern& pattern : patterns()) {
        // Patterns are tried in order until one matches, so a line that matches nothing costs one
        // attempt for every pattern.
        const QRegularExpressionMatch match = pattern.expression.match(line);
        if (!match.hasMatch()) continue;
        // A reason with nothing around it counts only as the whole line, not as a sentence's end.
        if (pattern.frame->before.empty() && !match.captured("lead").isEmpty()) continue;
        // namedCaptureGroups() has one entry per group, with an empty name for the whole match and
        // for unnamed groups; the isEmpty test skips those. lead and file are left out because
        // only the frame's text uses them. A group that took no part in the match gives an empty
        // value.
        FormatArgs values;
        for (const QString& name : pattern.expression.namedCaptureGroups())
            if (!name.isEmpty() && name != "lead" && name != "file") values[name.toStdString()] = match.captured(name).toStdString();
        // A system's reason inside the reason ("cannot write in {folder}: {why}") is translated too.
        if (values.contains("why")) values["why"] = translated_line(match.captured("why"), language).toStdString();
        // The reason's own text for the column is filled with the caught values. Each placeholder
        // in a reason's texts names a group of its English pattern, for example {size} and
        // {needed}.
        std::string reason = format_text(text_in(pattern.reason->texts, language), values);
        // The code is added after translation, so the error name, for example HostNotFoundError,
        // stays visible even though the translated texts drop it.
        if (!pattern.reason->code.empty()) reason += " (" + std::string(pattern.reason->code) + ")";
        // The frame gets the file exactly as caught, untranslated, together with the finished
        // reason. The bare frame has no file group and no {file}, so its empty capture is not
        // used.
        const std::string framed = format_text(text_in(pattern.frame->texts, language),
                                               {{"file", match.captured("file").toStdString()}, {"reason", reason}});
        // Whatever stood before the frame goes back in front unchanged, so 'Stopped. cannot read
        // a.png: …' keeps 'Stopped. ' in English. QString::fromStdString reads format_text's
        // result as UTF-8.
        return match.captured("lead") + QString::fromStdString(framed);
    }
    // No pattern matched, so the line keeps its English wording.
    return line;
}

}  // namespace

std::string with_network_reason(std::string_view message, int network_error) {
    const auto known = std::find_if(NETWORK_REASONS.begin(), NETWORK_REASONS.end(),
                                    [&](const NetworkReason& reason) { return reason.code == network_error; });
    constexpr std::string_view DOWNLOAD = "cannot download ";
    // The message comes back as it was when the code is not in the table or the prefix does not
    // match; the prefix comparison is case-sensitive. A message with several lines is also left
    // alone, since the cut below would drop every line after the first ': '.
    if (known == NETWORK_REASONS.end() || !message.starts_with(DOWNLOAD) || message.find('\n') != std::string_view::npos)
        return std::string(message);
    // An address holds no blank, so the first ": " ends it.
    const std::size_t end = message.find(": ", DOWNLOAD.size());
    // A download message without ': ' has no reason to replace and is kept whole.
    if (end == std::string_view::npos) return std::string(message);
    // Keeps the prefix, the address and the ': ' (end + 2 characters) and drops the old reason
    // entirely.
    return std::string(message.substr(0, end + 2)) + std::string(known->english);
}

// Translates message for language, a code such as 'de' or 'IT'. English, other codes and an empty
// message come back unchanged. Each line is translated on its own, so a message listing several
// failures gets each one translated, while lines nothing matches stay English.
std::string translate_failure_reasons(std::string_view message, std::string_view language) {
    const int column = language_column(language);
    if (column < 0 || message.empty()) return std::string(message);
    // The message is read as UTF-8 and split on '\n' only. Empty lines are kept, so joining with
    // '\n' gives back the same number of lines.
    QStringList lines = from(message).split(QLatin1Char('\n'));
    for (QString& line : lines) line = translated_line(line, column);
    // The lines are joined again and returned as UTF-8.
    return lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace orv
