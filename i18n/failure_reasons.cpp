#include "i18n/failure_reasons.h"

#include "core/text_format.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace orv {
namespace {

struct Texts {
    std::string_view de, es, fr, it;
};

// A reason as the engine or the system words it (a regular expression whose named groups are
// the values its texts name), the system's code for it, and its texts.
struct Reason {
    std::string_view english;
    std::string_view code;
    Texts texts;
};

// What stands around a reason: English before and after it, with the file as the group "file";
// the texts put {file} and {reason} in their places.
struct Frame {
    std::string_view before, after;
    Texts texts;
};

// The reasons users meet when a photo, a result or the model cannot be read or written.
constexpr std::array REASONS = {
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
            "l'immagine ha {w} x {h} = {pixels} pixel e supera il limite di {limit} pixel"}},
};

// Most specific first: a line takes the first frame around a known reason.
constexpr std::array FRAMES = {
    Frame{"cannot read (?<file>.+): ", "",
          {"{file} kann nicht gelesen werden: {reason}", "no se puede leer {file}: {reason}",
           "impossible de lire {file} : {reason}", "impossibile leggere {file}: {reason}"}},
    Frame{"cannot write (?<file>.+): ", "",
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
    Frame{"(?<file>.+): ", "", {"{file}: {reason}", "{file}: {reason}", "{file} : {reason}", "{file}: {reason}"}},
    Frame{"", "", {"{reason}", "{reason}", "{reason}", "{reason}"}},
};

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
    std::string upper(code);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "DE") return 0;
    if (upper == "ES") return 1;
    if (upper == "FR") return 2;
    if (upper == "IT") return 3;
    return -1;
}

QString from(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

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
                const QString source = QStringLiteral("^(?<lead>.*?)%1(?:%2)%3$")
                                           .arg(from(frame.before), from(reason.english),
                                                QRegularExpression::escape(from(frame.after)));
                built.push_back({QRegularExpression(source, QRegularExpression::UseUnicodePropertiesOption), &reason,
                                 &frame});
            }
        return built;
    }();
    return all;
}

QString translated_line(const QString& line, int language) {
    for (const Pattern& pattern : patterns()) {
        const QRegularExpressionMatch match = pattern.expression.match(line);
        if (!match.hasMatch()) continue;
        // A reason with nothing around it counts only as the whole line, not as a sentence's end.
        if (pattern.frame->before.empty() && !match.captured("lead").isEmpty()) continue;
        FormatArgs values;
        for (const QString& name : pattern.expression.namedCaptureGroups())
            if (!name.isEmpty() && name != "lead" && name != "file") values[name.toStdString()] = match.captured(name).toStdString();
        std::string reason = format_text(text_in(pattern.reason->texts, language), values);
        if (!pattern.reason->code.empty()) reason += " (" + std::string(pattern.reason->code) + ")";
        const std::string framed = format_text(text_in(pattern.frame->texts, language),
                                               {{"file", match.captured("file").toStdString()}, {"reason", reason}});
        return match.captured("lead") + QString::fromStdString(framed);
    }
    return line;
}

}  // namespace

std::string translate_failure_reasons(std::string_view message, std::string_view language) {
    const int column = language_column(language);
    if (column < 0 || message.empty()) return std::string(message);
    QStringList lines = from(message).split(QLatin1Char('\n'));
    for (QString& line : lines) line = translated_line(line, column);
    return lines.join(QLatin1Char('\n')).toStdString();
}

}  // namespace orv
