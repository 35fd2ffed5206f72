/*
 * Builds the open dialog's filter string from a fixed table of types, as labels and patterns that
 * alternate between vertical bars. The table's order is the order of the choices in the dialog.
 */
#include "app/ImageFilter.h"

const std::vector<TImageFileType>& ImageFileTypes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<TImageFileType> types {
        { "Portable Network Graphics", "png" },
        { "Paintshop Pro images", "psp" },
        { "Dr. Halo images", "cut" },
        { "CompuServe images", "gif" },
        { "Kodak Photo-CD images", "pcd" },
        { "Autodesk images", "pic" },
        { "Autodesk images", "cel" },
        { "Portable bitmap images", "pbm" },
        { "Portable gray map images", "pgm" },
        { "Portable pixel map images", "ppm" },
        { "Photoshop images", "pdd" },
        { "Photoshop images", "psd" },
        { "SGI black/white images", "bw" },
        { "SGI true color images", "rgb" },
        { "SGI true color images with alpha", "rgba" },
        { "SGI true color images", "sgi" },
        { "Alias/Wavefront images", "rla" },
        { "Alias/Wavefront images", "rpf" },
        { "Word 5.x screen capture images", "scr" },
        { "ZSoft Paintbrush images", "pcc" },
        { "ZSoft Paintbrush images", "pcx" },
        { "Encapsulated Postscript images", "eps" },
        { "GFI fax images", "fax" },
        { "PC TIF images", "tif" },
        { "Macintosh TIFF images", "tiff" },
        { "Truevision images", "icb" },
        { "Truevision images", "tga" },
        { "Truevision images", "vda" },
        { "Truevision images", "vst" },
        { "Truevision images", "win" },
        { "Device independant Windows bitmaps", "dib" },
        { "Run length encoded Windows bitmaps", "rle" },
        { "JPEG images", "jpeg" },
        { "JPE images", "jpe" },
        { "JPG images", "jpg" },
        { "JFIF images", "jfif" },
        { "Windows enhanced meta files", "emf" },
        { "Windows metafiles", "wmf" },
        { "Windows icons", "ico" },
        { "Windows bitmaps", "bmp" },
    };
    return types;
}

std::string ImageFilter()
{
    std::string all;
    std::string pairs;
    for (const TImageFileType& type : ImageFileTypes()) {
        const std::string pattern = std::string("*.") + type.extension;
        // The separator goes before every pattern but the first: "*.png", then "*.png;*.psp".
        all += (all.empty() ? "" : ";") + pattern;
        // Each entry brings its own leading bar, so the pairs can be appended straight to the
        // first choice: "|Portable Network Graphics (*.png)|*.png".
        pairs += std::string("|") + type.description + " (" + pattern + ")|" + pattern;
    }
    // The newer types follow the forty as one choice of their own.
    const std::string modern = "*.webp;*.heic;*.heif;*.hif;*.avif;*.jxl";
    // These patterns go into the pairs and not into the combined list, so the "All" choice covers
    // the table's types alone.
    pairs += "|WebP, HEIF, AVIF and JPEG XL images (" + modern + ")|" + modern;
    // The combined list appears twice, once inside the label and once as the pattern the dialog
    // applies.
    return "All (" + all + ")|" + all + pairs;
}
